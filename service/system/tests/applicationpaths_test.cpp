#include <orlaxe/system/applicationpaths.h>
#include <vumo/installdefaults.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using orlaxe::system::ApplicationPaths;
using testsupport::LogCapture;

namespace {

const char invalidLocation[] = "Invalid location has been given while requesting an application's path.";
const char invalidScope[] = "Invalid scope has been given while requesting an application's path.";
const auto badLocation = static_cast<ApplicationPaths::StandardLocation>(4);
const auto badScope = static_cast<QSettings::Scope>(2);

template <typename F>
std::string thrownText(F f)
{
    try {
        f();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "<nothing thrown>";
}

class ApplicationPathsTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_org = QCoreApplication::organizationName();
        m_app = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setApplicationName(QStringLiteral("Vumo-Service"));
    }
    void TearDown() override
    {
        QCoreApplication::setOrganizationName(m_org);
        QCoreApplication::setApplicationName(m_app);
        TempDirTest::TearDown();
    }
    // The path settings file lives in the working directory, which the
    // environment points at cwd/.
    void writeOverride(const QByteArray &line)
    {
        env->writeFile(QStringLiteral("cwd/Vumo-Service.ini"), "[ch.orlaxe.system]\n" + line + "\n");
    }
    QString m_org, m_app;
};

} // namespace

TEST_F(ApplicationPathsTest, BuiltInLayoutForBothScopes)
{
    const QString home = env->homePath();
    // The system scope lies under the installation's system root.
    const QString system = QString::fromUtf8(vumo::installdefaults::systemRoot);
    struct Case { QSettings::Scope scope; ApplicationPaths::StandardLocation location; QString expected; };
    const Case cases[] = {
        {QSettings::SystemScope, ApplicationPaths::ConfigurationLocation, system + "/Library/Application Support/Orlaxe/Vumo-Service/configuration"},
        {QSettings::SystemScope, ApplicationPaths::LoggingLocation, system + "/Library/Application Support/Orlaxe/Vumo-Service/logging"},
        {QSettings::SystemScope, ApplicationPaths::RuntimeLocation, system + "/Library/Application Support/Orlaxe/Vumo-Service/runtime"},
        {QSettings::SystemScope, ApplicationPaths::UpdateLocation, system + "/Library/Application Support/Orlaxe/Vumo-Service/update"},
        {QSettings::UserScope, ApplicationPaths::LoggingLocation, home + "/Library/Application Support/Orlaxe/Vumo-Service/logging"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ApplicationPaths::getApplicationPaths(c.scope, c.location).path(), c.expected);
        EXPECT_EQ(ApplicationPaths::getPlatformApplicationPaths(c.scope, c.location).path(), c.expected);
    }
}

TEST_F(ApplicationPathsTest, SystemRootCanBeMoved)
{
    env->setEnv("OX_SYSTEM_ROOT", env->path("root").toLocal8Bit());
    EXPECT_EQ(ApplicationPaths::getApplicationPaths(QSettings::SystemScope, ApplicationPaths::LoggingLocation).path(),
              env->path("root") + "/Library/Application Support/Orlaxe/Vumo-Service/logging");
}

TEST_F(ApplicationPathsTest, InvalidLocationAndScope)
{
    EXPECT_EQ(thrownText([] { ApplicationPaths::getApplicationPaths(QSettings::UserScope, badLocation); }), invalidLocation);
    EXPECT_EQ(thrownText([] { ApplicationPaths::getPlatformApplicationPaths(QSettings::UserScope, badLocation); }), invalidLocation);
    EXPECT_EQ(thrownText([] { ApplicationPaths::getApplicationPaths(badScope, ApplicationPaths::LoggingLocation); }), invalidScope);
    // The scope is judged before the location.
    EXPECT_EQ(thrownText([] { ApplicationPaths::getPlatformApplicationPaths(badScope, badLocation); }), invalidScope);
    // An invalid location is refused even when an override exists for others.
    writeOverride("path.logging=" + env->path().toLocal8Bit());
    EXPECT_EQ(thrownText([] { ApplicationPaths::getApplicationPaths(badScope, badLocation); }), invalidLocation);
}

TEST_F(ApplicationPathsTest, OverrideAppliesToBothScopesAndIgnoresScope)
{
    const QString dir = env->path();
    writeOverride("path.logging=" + dir.toLocal8Bit());
    LogCapture log;
    EXPECT_EQ(ApplicationPaths::getApplicationPaths(QSettings::UserScope, ApplicationPaths::LoggingLocation).path(), dir);
    EXPECT_EQ(ApplicationPaths::getApplicationPaths(QSettings::SystemScope, ApplicationPaths::LoggingLocation).path(), dir);
    EXPECT_EQ(ApplicationPaths::getApplicationPaths(badScope, ApplicationPaths::LoggingLocation).path(), dir);
    EXPECT_FALSE(log.contains("Configured path for location does not exist."));
    // Other locations keep the built-in layout.
    EXPECT_EQ(ApplicationPaths::getApplicationPaths(QSettings::SystemScope, ApplicationPaths::RuntimeLocation).path(),
              QString::fromUtf8(vumo::installdefaults::systemRoot) + "/Library/Application Support/Orlaxe/Vumo-Service/runtime");
}

TEST_F(ApplicationPathsTest, OverridesThatCountAsAbsent)
{
    const QString builtIn =
        QString::fromUtf8(vumo::installdefaults::systemRoot) + "/Library/Application Support/Orlaxe/Vumo-Service/configuration";
    for (const QByteArray &line : {QByteArray("path.configuration="), QByteArray("path.configuration=/tmp/a,/tmp/b")}) {
        writeOverride(line);
        EXPECT_EQ(ApplicationPaths::getApplicationPaths(QSettings::SystemScope, ApplicationPaths::ConfigurationLocation).path(),
                  builtIn) << line.constData();
    }
}

TEST_F(ApplicationPathsTest, OverrideThatIsNoDirectoryIsReturnedWithWarning)
{
    const QString file = env->writeFile("afile", "x");
    const QString missing = env->path("missing/dir/../x");
    for (const QString &target : {file, missing}) {
        writeOverride("path.update=" + target.toLocal8Bit());
        LogCapture log;
        EXPECT_EQ(ApplicationPaths::getApplicationPaths(QSettings::SystemScope, ApplicationPaths::UpdateLocation).path(),
                  QDir(target).path());
        EXPECT_TRUE(log.contains(QtWarningMsg, "Configured path for location does not exist.",
                                 "ch.orlaxe.system.applicationpaths"))
            << log.dump().toStdString();
        EXPECT_FALSE(QFileInfo::exists(missing));
    }
}

namespace {

struct ProbeResult
{
    QStringList lines;
    QString log;
};

ProbeResult runProbe(const QString &probe, const QString &name = QString())
{
    QProcess p;
    QStringList args;
    if (!name.isEmpty())
        args << name;
    p.start(probe, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    return {QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n'), QString::fromLocal8Bit(p.readAllStandardError())};
}

// Built beside the test binary.
QString probePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/applicationpaths-probe");
}

QString installProbe(const QString &dir)
{
    QDir().mkpath(dir);
    const QString target = dir + "/probe";
    EXPECT_TRUE(QFile::copy(probePath(), target));
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
    return target;
}

QString installTool(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST_F(ApplicationPathsTest, ApplicationRootAndExternalPrograms)
{
    ASSERT_TRUE(QFileInfo::exists(probePath()));
    const QString prefix = env->path("prefix");
    const QString probe = installProbe(prefix + "/bin");
    const QString direct = installTool(prefix + "/3rd-party/direct/direct");
    const QString inBin = installTool(prefix + "/3rd-party/nested/bin/nested");

    // "bin" is left for the installation prefix.
    EXPECT_EQ(runProbe(probe).lines.value(0), prefix);

    ProbeResult r = runProbe(probe, "direct");
    EXPECT_EQ(r.lines.value(1), prefix + "/3rd-party/direct");
    EXPECT_EQ(r.lines.value(2), direct);

    r = runProbe(probe, "nested");
    EXPECT_EQ(r.lines.value(2), inBin);
    EXPECT_FALSE(r.log.contains("Cannot find external program root dir."));

    // Not bundled: the system's copy.
    r = runProbe(probe, "sh");
    EXPECT_TRUE(r.log.contains("Cannot find external program root dir.")) << r.log.toStdString();
    EXPECT_TRUE(r.log.contains("Could not find embedded")) << r.log.toStdString();
    EXPECT_TRUE(r.log.contains("Fallback to system binary: ")) << r.log.toStdString();
    EXPECT_TRUE(r.lines.value(2).endsWith("/sh")) << r.lines.value(2).toStdString();

    r = runProbe(probe, "no-such-program-anywhere");
    EXPECT_EQ(r.lines.value(2), QString());
    EXPECT_TRUE(r.log.contains("No openSSL implementation found.")) << r.log.toStdString();
}

TEST_F(ApplicationPathsTest, OnlyLowerCaseBinIsSkipped)
{
    const QString dir = env->path("other/Bin");
    const QString probe = installProbe(dir);
    EXPECT_EQ(runProbe(probe).lines.value(0), dir);
    const QString plain = env->path("plain");
    EXPECT_EQ(runProbe(installProbe(plain)).lines.value(0), plain);
}
