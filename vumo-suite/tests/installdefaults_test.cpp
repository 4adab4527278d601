// The installed system's defaults: the library, the service, the helper, the
// units and the desktop entries name the same places with no environment of ours.
#include <helpershared.h>
#include <orlaxe/system/applicationpaths.h>
#include <vumo/installdefaults.h>
#include <VumoUILib/webservice/localservice.h>

#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

QString keyValue(const QString &path, const QString &key)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QString found;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(key + QLatin1Char('='))) {
            EXPECT_TRUE(found.isNull()) << "twice in " << path.toStdString() << ": " << key.toStdString();
            found = line.mid(key.size() + 1);
        }
    }
    return found;
}

// The service's configuration directory as the service itself computes it.
QString serviceConfigurationDirectory()
{
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
    QCoreApplication::setApplicationName(QStringLiteral("Vumo-Service"));
    const QString directory = orlaxe::system::ApplicationPaths::getPlatformApplicationPaths(
                                  QSettings::SystemScope, orlaxe::system::ApplicationPaths::ConfigurationLocation)
                                  .absolutePath();
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(application);
    return directory;
}

} // namespace

TEST(InstallDefaultsTest, LibraryServiceHelperUnitsAndEntriesAgreeWithoutEnvironment)
{
    testsupport::TempEnvironment env;
    env.unsetEnv("OX_SYSTEM_ROOT");
    const QString root = QString::fromUtf8(vumo::installdefaults::systemRoot);
    const QString prefix = QString::fromUtf8(vumo::installdefaults::installPrefix);
    ASSERT_TRUE(root.startsWith(QLatin1Char('/')));

    // Where the service writes its authority is where the library trusts it
    // and where the helper keeps the service's settings.
    const QString configuration = serviceConfigurationDirectory();
    EXPECT_TRUE(configuration.startsWith(root + QLatin1Char('/'))) << configuration.toStdString();
    EXPECT_EQ(webservice::defaultLocalServiceAuthorityFile(), configuration + QStringLiteral("/vumo-service-ca.crt"));
    EXPECT_EQ(vumosuite::serviceSettingsFilePath(), configuration + QStringLiteral("/Vumo-Service.ini"));

    // The units start the installed programs with the same root.
    const QString serviceUnit = QStringLiteral(SERVICE_UNIT_FILE);
    const QString helperUnit = QStringLiteral(HELPER_UNIT_FILE);
    for (const QString &unit : {serviceUnit, helperUnit})
        EXPECT_EQ(keyValue(unit, QStringLiteral("Environment")), QStringLiteral("OX_SYSTEM_ROOT=") + root) << unit.toStdString();
    EXPECT_EQ(keyValue(serviceUnit, QStringLiteral("ExecStart")), prefix + QStringLiteral("/bin/ch.orlaxe.vumo.j4.launchd"));
    EXPECT_EQ(keyValue(helperUnit, QStringLiteral("ExecStart")), vumosuite::installedHelperSystemPath());
    EXPECT_EQ(vumosuite::installedHelperSystemPath(), prefix + QStringLiteral("/libexec/ch.orlaxe.vumo.helper"));
    // The service writes only its root; the helper also the hosts file.
    EXPECT_EQ(keyValue(serviceUnit, QStringLiteral("ReadWritePaths")), root);
    EXPECT_EQ(keyValue(helperUnit, QStringLiteral("ReadWritePaths")), root + QStringLiteral(" /etc"));

    // The desktop's entries run the installed commands: links go through the
    // program that hands them over the session bus.
    const QString command = QString::fromUtf8(vumo::installdefaults::applicationCommand);
    EXPECT_EQ(keyValue(QStringLiteral(LAUNCHER_ENTRY), QStringLiteral("Exec")), prefix + QStringLiteral("/bin/vumo-open %u"));
    EXPECT_EQ(keyValue(QStringLiteral(AUTOSTART_ENTRY), QStringLiteral("Exec")), command);
    // A desktop skips the log-in entry once the command is gone with the package.
    EXPECT_EQ(keyValue(QStringLiteral(AUTOSTART_ENTRY), QStringLiteral("TryExec")), command);
}
