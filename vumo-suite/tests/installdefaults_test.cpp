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

// Every value of the key, in the file's order.
QStringList keyValues(const QString &path, const QString &key)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QStringList found;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(key + QLatin1Char('=')))
            found << line.mid(key.size() + 1);
    }
    return found;
}

QString keyValue(const QString &path, const QString &key)
{
    const QStringList found = keyValues(path, key);
    EXPECT_LE(found.size(), 1) << "twice in " << path.toStdString() << ": " << key.toStdString();
    return found.value(0);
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
    env.unsetEnv("VUMO_IDENTITY_DIR");
    const QString root = QString::fromUtf8(vumo::installdefaults::systemRoot);
    const QString prefix = QString::fromUtf8(vumo::installdefaults::installPrefix);
    ASSERT_TRUE(root.startsWith(QLatin1Char('/')));

    // The helper keeps the service's settings where the service reads them.
    const QString configuration = serviceConfigurationDirectory();
    EXPECT_TRUE(configuration.startsWith(root + QLatin1Char('/'))) << configuration.toStdString();
    EXPECT_EQ(vumosuite::serviceSettingsFilePath(), configuration + QStringLiteral("/Vumo-Service.ini"));
    // The library trusts the authority where root makes it for the service.
    const QString identity = QString::fromUtf8(vumo::installdefaults::identityDirectory);
    ASSERT_TRUE(identity.startsWith(QLatin1Char('/')));
    EXPECT_EQ(webservice::defaultLocalServiceAuthorityFile(), identity + QStringLiteral("/vumo-service-ca.crt"));

    // The units start the installed programs with the same root, and the
    // service's root steps before it: the hosts entry (also when the socket
    // starts, before any client connects) and the identity in root's folder.
    const QString serviceUnit = QStringLiteral(SERVICE_UNIT_FILE);
    const QString socketUnit = QStringLiteral(SOCKET_UNIT_FILE);
    const QString helperUnit = QStringLiteral(HELPER_UNIT_FILE);
    const QString service = prefix + QStringLiteral("/bin/ch.orlaxe.vumo.j4.launchd");
    EXPECT_EQ(keyValues(serviceUnit, QStringLiteral("Environment")), QStringList{QStringLiteral("OX_SYSTEM_ROOT=") + root});
    // The helper reads nothing from its environment: it is told the root.
    EXPECT_EQ(keyValue(helperUnit, QStringLiteral("Environment")), QString());
    EXPECT_EQ(keyValues(serviceUnit, QStringLiteral("ExecStartPre")),
              (QStringList{QStringLiteral("-+") + service + QStringLiteral(" --fix-hosts"),
                           QStringLiteral("+") + service + QStringLiteral(" --make-identity"),
                           QStringLiteral("-+") + QString::fromUtf8(vumo::installdefaults::trustTool)
                               + QStringLiteral(" --auto --no-hosts")}));
    EXPECT_EQ(keyValues(socketUnit, QStringLiteral("ExecStartPre")),
              QStringList{QStringLiteral("-") + service + QStringLiteral(" --fix-hosts")});
    EXPECT_EQ(keyValue(serviceUnit, QStringLiteral("ExecStart")), service);
    EXPECT_EQ(keyValue(helperUnit, QStringLiteral("ExecStart")),
              vumosuite::installedHelperSystemPath() + QStringLiteral(" --system-root ") + root);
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
