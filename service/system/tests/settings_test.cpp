#include <orlaxe/system/settings.h>

#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

using orlaxe::system::Scope;
using orlaxe::system::Settings;

namespace {

const QString key = QStringLiteral("ch.orlaxe.vumo-service/listen.port");

enum Source { Executable, SystemSettings, SystemConfiguration, User, Environment };

const auto allScopes = Scope::ExecutableDirectory | Scope::SystemConfiguration | Scope::SystemSettings | Scope::UserSettings;

class SettingsTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_org = QCoreApplication::organizationName();
        m_app = QCoreApplication::applicationName();
        // A name of our own: the executable-directory source lies beside the
        // shared test binary, so it must not collide with other tests.
        m_name = QStringLiteral("SettingsTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(++s_counter);
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setApplicationName(m_name);
        env->setEnv("OX_SYSTEM_ROOT", env->path("root").toLocal8Bit());
    }
    void TearDown() override
    {
        QFile::remove(fileOf(Executable));
        QCoreApplication::setOrganizationName(m_org);
        QCoreApplication::setApplicationName(m_app);
        TempDirTest::TearDown();
    }

    QString fileOf(Source source) const
    {
        switch (source) {
        case Executable: return QCoreApplication::applicationDirPath() + "/" + m_name + ".ini";
        case SystemSettings: return env->systemSettingsPath() + "/Orlaxe/" + m_name + ".ini";
        case SystemConfiguration:
            return env->path("root") + "/Library/Application Support/Orlaxe/" + m_name + "/configuration/" + m_name + ".ini";
        case User: return env->userSettingsPath() + "/Orlaxe/" + m_name + ".ini";
        case Environment: return env->path("env/override.ini");
        }
        return QString();
    }

    void put(Source source, const QString &value, const QString &otherLines = QString())
    {
        const QString group = key.section('/', 0, 0), name = key.section('/', 1);
        const QByteArray text = QStringLiteral("[%1]\n%2=%3\n%4").arg(group, name, value, otherLines).toUtf8();
        if (source == Executable)
            writeAbsolute(fileOf(source), text);
        else
            env->writeFile(QDir(env->path()).relativeFilePath(fileOf(source)), text);
        if (source == Environment)
            env->setEnv("OX_SETTINGS_INI_FILE", fileOf(source).toLocal8Bit());
    }

    static void writeAbsolute(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QVariant merged(QFlags<Scope::Value> scopes = allScopes) const
    {
        return Settings(QStringLiteral("Orlaxe"), m_name, scopes).value(key);
    }

    QString m_org, m_app, m_name;
    static int s_counter;
};
int SettingsTest::s_counter = 0;

struct MergeCase
{
    const char *name;
    QList<QPair<Source, QString>> sources;
    QVariant expected;
};

} // namespace

TEST_F(SettingsTest, MergeOrder)
{
    const MergeCase cases[] = {
        {"executable only", {{Executable, "8000"}}, "8000"},
        {"user over executable", {{Executable, "8000"}, {User, "9000"}}, "9000"},
        {"environment over all", {{Executable, "8000"}, {User, "9000"}, {SystemConfiguration, "6000"}, {SystemSettings, "5000"}, {Environment, "7000"}}, "7000"},
        {"system configuration alone", {{SystemConfiguration, "6000"}}, "6000"},
        {"system configuration over executable", {{Executable, "8000"}, {SystemConfiguration, "6000"}}, "6000"},
        {"system settings over executable", {{Executable, "8000"}, {SystemSettings, "5000"}}, "5000"},
        // The user scope falls back to the system scope and so reports it again
        // after the configuration directory's file.
        {"system settings win over system configuration", {{SystemSettings, "5000"}, {SystemConfiguration, "6000"}}, "5000"},
        {"user over system configuration", {{SystemConfiguration, "6000"}, {User, "9000"}}, "9000"},
        {"empty value replaces", {{Executable, "8000"}, {User, ""}}, ""},
        {"nowhere", {}, QVariant()},
    };
    for (const auto &c : cases) {
        // A fresh environment and application name per case.
        TearDown();
        SetUp();
        for (const auto &s : c.sources)
            put(s.first, s.second);
        EXPECT_EQ(merged(), c.expected) << c.name;
    }
}

TEST_F(SettingsTest, FlagsSelectSources)
{
    put(Executable, "8000");
    put(SystemSettings, "5000");
    put(SystemConfiguration, "6000");
    put(User, "9000");
    EXPECT_EQ(merged(Scope::ExecutableDirectory), "8000");
    EXPECT_EQ(merged(Scope::SystemSettings), "5000");
    EXPECT_EQ(merged(Scope::SystemConfiguration), "6000");
    EXPECT_EQ(merged(Scope::UserSettings), "9000");
    EXPECT_EQ(merged(Scope::ExecutableDirectory | Scope::SystemConfiguration), "6000");
    EXPECT_FALSE(merged({}).isValid());
    // The environment file is read whatever the flags.
    put(Environment, "7000");
    EXPECT_EQ(merged({}), "7000");
}

TEST_F(SettingsTest, EnvironmentFileNeedsLowerCaseIniSuffix)
{
    put(Executable, "8000");
    for (const char *name : {"override.INI", "override.ini.bak", "override.conf", ""}) {
        QByteArray value;
        if (*name)
            value = env->writeFile(QStringLiteral("env/") + name, "[ch.orlaxe.vumo-service]\nlisten.port=7000\n").toLocal8Bit();
        env->setEnv("OX_SETTINGS_INI_FILE", value);
        EXPECT_EQ(merged(), "8000") << name;
    }
}

TEST_F(SettingsTest, ValuesAndSnapshot)
{
    put(User, "9000", "\n[ch.orlaxe.vumo-service.context]\nttl=60\nacceptedDomains=a\\\\.ch, b\\\\.ch\n");
    const Settings settings(QStringLiteral("Orlaxe"), m_name, allScopes);
    EXPECT_EQ(settings.value(key).toUInt(), 9000u);
    EXPECT_EQ(settings.value("ch.orlaxe.vumo-service.context/ttl").toInt(), 60);
    EXPECT_EQ(settings.value("ch.orlaxe.vumo-service.context/acceptedDomains").toStringList(),
              (QStringList{"a\\.ch", "b\\.ch"}));
    EXPECT_FALSE(settings.value("absent/key").isValid());
    EXPECT_EQ(settings.value("absent/key").toString(), QString());

    // A snapshot: later changes to the sources are not seen, copies share it.
    const Settings copy = settings;
    put(User, "1234");
    EXPECT_EQ(copy.value(key), "9000");
    EXPECT_EQ(merged(), "1234");
}
