// The start-up repairs against the helper process.
#include "helpersandbox.h"

#include <VumoUILib/buildconstants.h>
#include <helpershared.h>
#include <installcheck.h>
#include <settingscheck.h>
#include <systemfile.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exercises the functions that repair settings, hosts entry, service and autostart entry at
// start-up, judging them by the files they leave, the log lines they write and the service manager
// calls they cause. Repairs that go through the helper use a sandbox with a running helper
// process, while those confined to the user's own files need just a temporary directory. Several
// tests loop over a table of cases: a case puts its starting state in place, opens a log capture,
// calls the function and compares. Cases of one test share the sandbox, so whatever an earlier
// case left must be overwritten or removed first.
const QByteArray alias = "local.vumo.orlaxe.ch";
const QString serviceSettingsCategory = QStringLiteral("ch.orlaxe.vumo.main.check.serviceSettings");

// The base set-up runs before startHelper(), so the helper starts in a sandbox that is already
// prepared. It gets no extra arguments here, unlike in NonRootRepairsTest.
class RepairsTest : public HelperSandbox
{
protected:
    void SetUp() override
    {
        HelperSandbox::SetUp();
        startHelper();
    }
};

// No helper is started for these tests; the functions they call work on files below the temporary
// directory that env manages.
class UserSettingsTest : public testsupport::TempDirTest
{
};

// The helper also serves the user nobody, whose checks run in a child process.
class NonRootRepairsTest : public HelperSandbox
{
protected:
    void SetUp() override
    {
        HelperSandbox::SetUp();
        // 65534 is the id that checkAsNobody() switches to, so the two must change together. Root
        // stays in the list beside it.
        startHelper({QStringLiteral("--allowed-users=root,65534")});
    }

    // Runs the settings check as nobody; the bits of the result tell what its log said.
    enum Said { Corrupted = 1, RepairRequested = 2, CheckedByHelper = 4 };
    // The child hands its findings back through its exit status, since the parent cannot see the
    // child's log. A check by the helper that also requested a repair gives 4 | 2 = 6.
    int checkAsNobody()
    {
        // Giving up root cannot be undone within a process, so a child does it and the test
        // process keeps its rights for the file checks and later tests.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group has to change first, because after setuid() the process may no longer
            // change it. 64 lies above 7, the largest sum of the Said bits, so a failed switch
            // cannot pass for a result.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(64);
            testsupport::LogCapture log;
            fixServiceSettingsFile();
            // The text is boiled down to three bits because an exit status carries only eight.
            // Leaving through _exit() skips the exit handlers and fixture clean-up the child
            // inherited, which would otherwise act on the parent's sandbox.
            const QString text = log.dump();
            ::_exit((text.contains(QStringLiteral("Corrupted")) ? Corrupted : 0)
                    | (text.contains(QStringLiteral("Request create_application_support_dir")) ? RepairRequested : 0)
                    | (text.contains(QStringLiteral("(checked by the helper)")) ? CheckedByHelper : 0));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal yields -1, which no exit status from 0 to 255 can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

} // namespace

TEST_F(UserSettingsTest, FixAppSettingsFillsMissingAndEmptyValuesOnly)
{
    struct Case
    {
        const char *name;
        QVariantMap stored;
        // The whole content expected afterwards, defaults included, not just the values that
        // differ.
        QVariantMap expected;
    };
    const QVariantMap defaults{
        {"launchatlogin", true},
        {"vumowebservice/url", VumoUILib::buildconstants::vendorWebServiceUrl() + "/vumo-webservice"},
        {"vumoservice/host", QString::fromLatin1(alias)},
        {"vumoservice/port", 8743},
        {"vumoservice/protocol", "https"},
        {"writeVekaNumberToKeyboardOnCard.cherry", true},
    };
    // Lays the changes over a copy of the defaults. insert() replaces the value of a key already
    // there, so changing vumoservice/host to localhost still leaves six keys.
    auto with = [&defaults](const QVariantMap &changes) {
        QVariantMap map = defaults;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };
    // An empty value is not treated alike for each key: an empty vumoservice/port becomes 8743,
    // while an empty launchatlogin is kept as it is.
    const Case cases[] = {
        {"empty store", {}, defaults},
        {"empty launchatlogin stays, empty port is filled", {{"launchatlogin", ""}, {"vumoservice/port", ""}},
         with({{"launchatlogin", ""}})},
        {"false stays false", {{"writeVekaNumberToKeyboardOnCard.cherry", false}},
         with({{"writeVekaNumberToKeyboardOnCard.cherry", false}})},
        {"own values stay", {{"vumowebservice/url", "https://vendor.example/"}, {"vumoservice/host", "localhost"}},
         with({{"vumowebservice/url", "https://vendor.example/"}, {"vumoservice/host", "localhost"}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env->path(QStringLiteral("%1.ini").arg(c.name));
        {
            // The block ends this object's life before the file is read again; QSettings writes
            // pending changes out in its destructor.
            QSettings settings(path, QSettings::IniFormat);
            for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it)
                settings.setValue(it.key(), it.value());
            testsupport::LogCapture log;
            fixAppSettings(settings);
            // The same object sees the defaults at once.
            EXPECT_EQ(settings.value("vumoservice/port").toString(), QStringLiteral("8743"));
            EXPECT_TRUE(log.contains("Settings file status: QSettings::NoError", "ch.orlaxe.vumo.main.check.appGlobalSettings"));
            // The line depends on the key having been stored, not on its value: the case that
            // stores false expects it too.
            EXPECT_EQ(log.contains("Using custom settings writeVekaNumberToKeyboardOnCard.cherry: "),
                      c.stored.contains("writeVekaNumberToKeyboardOnCard.cherry"));
        }
        const QSettings reread(path, QSettings::IniFormat);
        // The count catches surplus keys and also a lost launchatlogin: where "" is expected, a
        // missing key would read as "" as well and pass the loop below.
        EXPECT_EQ(reread.allKeys().size(), c.expected.size());
        // Values are compared as text because an INI file keeps no types: true and 8743 come back
        // as strings.
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(reread.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    }
}

TEST_F(RepairsTest, FixServiceSettingsFileChecksAndHasTheHelperComplete)
{
    const QString path = vumosuite::serviceSettingsFilePath();
    // env->writeFile() is given paths relative to the sandbox, whereas the settings path is
    // absolute.
    const QString relative = QDir(env->path()).relativeFilePath(path);
    const QByteArray webservice = "[ch.orlaxe.vumo.webservice]\nurl=https://vendor.example/\n";
    struct Case
    {
        const char *name;
        QByteArray existing; // empty: no file and no directory
        QStringList lines;
        // How many helper requests the log must show. Zero also means that
        // fixServiceSettingsFile() must return false.
        int requests;
        QByteArray afterwards; // empty: the application's copy
    };
    // The helper completes a file rather than replacing it, whatever the log line says. With
    // password missing and url empty, url is filled in its place, password is added at the end of
    // its section, and user, language and the web service section stay. Only without a file does
    // the shipped copy appear unchanged, after two requests.
    const Case cases[] = {
        {"complete file",
         "[ch.orlaxe.vumo-service.veka]\nuser=a\npassword=b\nlanguage=de\nurl=v\n" + webservice,
         {"VeKa settings: Valid.", "Vumo webservice: Valid."}, 0,
         "[ch.orlaxe.vumo-service.veka]\nuser=a\npassword=b\nlanguage=de\nurl=v\n" + webservice},
        {"password missing, url empty",
         "[ch.orlaxe.vumo-service.veka]\nuser=a\nlanguage=de\nurl=\n" + webservice,
         {"VeKa settings: Key password is missing.", "VeKa settings: Key  url is given. But empty.",
          "VeKa settings: Corrupted.", "Vumo webservice: Valid.",
          "Settings file is corrupted. Replace with internal one.", "Request create_application_support_dir (sync)..."},
         1,
         "[ch.orlaxe.vumo-service.veka]\nuser=a\nlanguage=de\nurl=https://veka.invalid/\npassword=not-configured\n"
             + webservice},
        {"web service url missing",
         "[ch.orlaxe.vumo-service.veka]\nuser=a\npassword=b\nlanguage=de\nurl=v\n",
         {"VeKa settings: Valid.", "Vumo webservice: Key url is missing.", "Vumo webservice: Corrupted.",
          "Settings file is corrupted. Replace with internal one.", "Request create_application_support_dir (sync)..."},
         1,
         "[ch.orlaxe.vumo-service.veka]\nuser=a\npassword=b\nlanguage=de\nurl=v\n\n[ch.orlaxe.vumo.webservice]\nurl="
             + defaultVumoWebserviceUrl().toUtf8() + "\n"},
        {"no file and no directory", QByteArray(),
         {"Settings file does not exist. Provide internal one.", "does not exist. Create...",
          "Request create_application_support_dir (sync)...", "Request create_application_support_dir (sync)..."},
         2, QByteArray()},
    };
    QFile shipped(QStringLiteral(BUILD_APPLICATION_ROOT "/share/vumo/Vumo-Service.ini"));
    // Without the shipped file, copy would be empty and the last case would compare against
    // nothing, so the test stops here.
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray copy = shipped.readAll();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. Otherwise the case without a file and directory
        // would find the completed file of the case before it.
        QDir(systemRootPath + QStringLiteral("/Library")).removeRecursively();
        if (!c.existing.isEmpty())
            env->writeFile(relative, c.existing);
        testsupport::LogCapture log;
        // Each repair here changes the file, which the service must then read anew.
        EXPECT_EQ(fixServiceSettingsFile(), c.requests > 0);
        EXPECT_TRUE(logsInOrder(log, c.lines));
        EXPECT_EQ(log.count("Request create_application_support_dir (sync)..."), c.requests);
        // A verdict on the content is expected only where a file existed; a file that was just
        // provided gets neither word.
        EXPECT_EQ(log.contains("Valid.") || log.contains("Corrupted."), !c.existing.isEmpty());
        EXPECT_EQ(readFile(path), c.afterwards.isEmpty() ? copy : c.afterwards);
    }
}

TEST_F(RepairsTest, FixHostsFileAsksTheHelperOnlyWhenNoLineNamesTheAlias)
{
    const QByteArray base = "127.0.0.1\tlocalhost\n::1 localhost\n";
    // The form in which the helper adds the mapping: one blank between address and alias, appended
    // after the existing lines.
    const QByteArray entry = "127.0.0.1 " + alias + "\n";
    struct Case
    {
        const char *name;
        QByteArray hosts;
        bool request;
        QByteArray afterwards;
    };
    // The application's check is stricter than the helper's. A tab before the alias makes the
    // application ask, yet the helper accepts the line and leaves the file alone. Capital letters
    // or a leading # satisfy neither, so the entry is appended.
    const Case cases[] = {
        {"blank-separated entry", base + entry, false, base + entry},
        {"tab-separated entry: the helper keeps it", base + "127.0.0.1\t" + alias + "\n", true,
         base + "127.0.0.1\t" + alias + "\n"},
        {"capital letters", base + "127.0.0.1 " + alias.toUpper() + "\n", true,
         base + "127.0.0.1 " + alias.toUpper() + "\n" + entry},
        {"commented entry", base + "# 127.0.0.1 " + alias + "\n", true, base + "# 127.0.0.1 " + alias + "\n" + entry},
        {"empty file", "", true, entry},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env->writeFile(QStringLiteral("etc/hosts"), c.hosts);
        testsupport::LogCapture log;
        fixHostsFile();
        EXPECT_EQ(log.contains("Request fix_hosts_file (sync)..."), c.request);
        EXPECT_EQ(log.contains("Hosts file already maps the service's host alias.", "ch.orlaxe.vumo.main.check.hostFile"), !c.request);
        EXPECT_EQ(log.contains("Hosts file does not map the service's host alias; the helper adds it.", "ch.orlaxe.vumo.main.check.hostFile"), c.request);
        EXPECT_EQ(readFile(hostsPath), c.afterwards);
    }
}

TEST_F(RepairsTest, LoadServiceDaemonRestartsALoadedServiceAndStartsAnother)
{
    const QString label = QStringLiteral("ch.orlaxe.vumo.j4.launchd");
    struct Case
    {
        bool loaded;
        bool settingsChanged;
        // The complete list of calls in their order; an additional query fails the test just as a
        // missing one does.
        QStringList calls;
        QString line;
    };
    // A restart goes to the .service unit with try-restart, which acts only on a running unit, and
    // leaves the socket alone. A service that is not loaded is started through its .socket unit
    // instead.
    const Case cases[] = {
        {true, true,
         {"is-active --quiet " + label + ".socket",
          "show --property=StartLimitIntervalUSec --property=StartLimitBurst " + label + ".service",
          "is-enabled " + label + ".socket", "is-active --quiet " + label + ".service",
          "try-restart " + label + ".service"},
         "System daemon is loaded. Restart it."},
        // Every client's contexts would be lost for nothing.
        {true, false, {"is-active --quiet " + label + ".socket"},
         "System daemon is loaded and its settings are unchanged; not restarted."},
        {false, false, {"is-active --quiet " + label + ".socket", "is-active --quiet " + label + ".socket",
                        "show --property=StartLimitIntervalUSec --property=StartLimitBurst " + label + ".socket",
                        "is-enabled " + label + ".socket", "start " + label + ".socket"},
         "The service's unit is installed with the application; nothing to write:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loaded);
        SCOPED_TRACE(c.settingsChanged);
        setServiceActive(c.loaded);
        // Drops the calls recorded by the previous case, as the comparison below is with an exact
        // list.
        clearServiceManagerCalls();
        testsupport::LogCapture log;
        loadServiceDaemon(QString::fromLatin1(alias), QStringLiteral("8743"), c.settingsChanged);
        EXPECT_EQ(serviceManagerCalls(), c.calls);
        EXPECT_TRUE(log.contains("Configure service on \"local.vumo.orlaxe.ch:8743\"")) << log.dump().toStdString();
        EXPECT_TRUE(log.contains(c.line));
    }
}

// The three steps build on each other: no source, then a first copy, then a changed source with
// the copy already in place. Their order must stay.
TEST_F(UserSettingsTest, LoadAutostartAgentCopiesTheEntryOnlyWhenMissing)
{
    const QString applicationRoot = env->path(QStringLiteral("application"));
    // Points the application root into the temporary directory, so that the test decides whether
    // the source entry exists.
    env->setEnv("VUMO_APPLICATION_ROOT", applicationRoot.toLocal8Bit());
    const QString source = QStringLiteral("application/share/vumo/ch.orlaxe.vumo.launchatlogin.desktop");
    const QString destination = env->userSettingsPath() + QStringLiteral("/autostart/ch.orlaxe.vumo.launchatlogin.desktop");
    // The marker text keeps an unreadable file apart from one that is merely empty.
    auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };

    {
        testsupport::LogCapture log;
        loadAutostartAgent();
        EXPECT_TRUE(log.contains("Cannot find file for launch agent:", "ch.orlaxe.vumo.main"));
        EXPECT_FALSE(QFileInfo::exists(destination));
        EXPECT_TRUE(QFileInfo(env->userSettingsPath() + QStringLiteral("/autostart")).isDir());
    }
    env->writeFile(source, "[Desktop Entry]\nType=Application\n");
    {
        testsupport::LogCapture log;
        loadAutostartAgent();
        EXPECT_TRUE(log.contains("Copied to:", "ch.orlaxe.vumo.main"));
        EXPECT_EQ(read(destination), QByteArray("[Desktop Entry]\nType=Application\n"));
    }
    // The source now differs from the copy, so an overwrite would show: the destination must still
    // lack the Name line.
    env->writeFile(source, "[Desktop Entry]\nType=Application\nName=Newer\n");
    {
        testsupport::LogCapture log;
        loadAutostartAgent();
        EXPECT_FALSE(log.contains("Copy from:"));
        EXPECT_EQ(read(destination), QByteArray("[Desktop Entry]\nType=Application\n"));
    }
}

TEST_F(UserSettingsTest, ReadBundleResourceFileSplitsAtEveryLineFeed)
{
    env->setEnv("VUMO_APPLICATION_ROOT", env->path(QStringLiteral("application")).toLocal8Bit());
    env->writeFile(QStringLiteral("application/share/vumo/lines.txt"), "a\nb\n");
    // The line feed at the end yields a last, empty element. This lets a join with line feeds
    // restore the text exactly, which the test of the shipped settings relies on.
    EXPECT_EQ(readBundleResourceFile(QStringLiteral("lines.txt")), (QStringList{"a", "b", ""}));
    // A missing file gives a list with one empty string, not an empty list, so callers cannot
    // detect it with isEmpty() on the list.
    EXPECT_EQ(readBundleResourceFile(QStringLiteral("missing.txt")), QStringList{QString()});
    EXPECT_EQ(qGetBundleFileName(), env->path(QStringLiteral("application")));
    EXPECT_EQ(qGetBundleIdentifier(), QStringLiteral("ch.orlaxe.vumo"));
}

TEST_F(UserSettingsTest, TheShippedSettingsCopyIsTheServicesFileWithTheRequiredValues)
{
    env->setEnv("VUMO_APPLICATION_ROOT", BUILD_APPLICATION_ROOT);
    QFile service(QStringLiteral(VUMO_SOURCE_DIR "/service/daemon/config/Vumo-Service.ini"));
    ASSERT_TRUE(service.open(QIODevice::ReadOnly));
    const QString copy = readBundleResourceFile(QStringLiteral("Vumo-Service.ini")).join(QLatin1Char('\n'));
    // Only the beginning has to match: the shipped copy may carry further lines after the
    // service's own file.
    EXPECT_TRUE(copy.startsWith(QString::fromUtf8(service.readAll())));

    const QSettings settings(QStringLiteral(BUILD_APPLICATION_ROOT "/share/vumo/Vumo-Service.ini"), QSettings::IniFormat);
    EXPECT_EQ(vumosuite::missingServiceSettings(settings), QStringList());
    EXPECT_EQ(settings.value("ch.orlaxe.vumo.webservice/url").toString(), defaultVumoWebserviceUrl());
    EXPECT_TRUE(hasCorrectVekaSettings(settings));
}

TEST_F(RepairsTest, WriteSystemFileRefusesPathsTheHelperDoesNotManage)
{
    const QByteArray hostsBefore = readFile(hostsPath);
    // A neighbour of the hosts file, its path with a suffix and a relative path ending in hosts:
    // sharing the directory, the beginning or the file name is not enough to be accepted.
    const QString paths[] = {env->path(QStringLiteral("etc/passwd")), hostsPath + QStringLiteral(".bak"),
                             QStringLiteral("relative/hosts")};
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        testsupport::LogCapture log;
        writeSystemFile(path, {QStringLiteral("root::0:0::/root:/bin/sh")});
        EXPECT_TRUE(log.contains("Refusing to write a system file the helper does not manage:"));
        // No request in the log shows that the refusal comes before the helper is asked.
        EXPECT_FALSE(log.contains("Request ")) << log.dump().toStdString();
        EXPECT_FALSE(QFile::exists(path));
    }
    EXPECT_EQ(readFile(hostsPath), hostsBefore);
}

// The sandbox directory and the socket are opened up so that user 65534 can reach the helper,
// while the settings file has mode 0600 and is readable to its owner alone. The check therefore
// has to go through the helper.
TEST_F(NonRootRepairsTest, AUserHasTheHelperCheckARootOnlySettingsFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to check as another user";
    ::chmod(QFile::encodeName(env->path()).constData(), 0755);
    ::chmod(QFile::encodeName(socketPath).constData(), 0666);
    const QByteArray complete =
        "[ch.orlaxe.vumo-service.veka]\nuser=a\npassword=b\nlanguage=it\nurl=https://veka.example/\n"
        "[ch.orlaxe.vumo.webservice]\nurl=https://vendor.example/\n";
    const QString path = vumosuite::serviceSettingsFilePath();
    const QString relative = QDir(env->path()).relativeFilePath(path);

    // Complete: nothing is said to be corrupted and nothing is repaired.
    env->writeFile(relative, complete);
    ::chmod(QFile::encodeName(path).constData(), 0600);
    // Equality with the single bit also rules out the other two: neither a corrupted file nor a
    // repair request may be logged.
    EXPECT_EQ(checkAsNobody(), CheckedByHelper);
    EXPECT_EQ(readFile(path), complete);
    // The file must not have been made readable to others to get it checked.
    EXPECT_EQ(fileMode(path), 0600u);

    // A value missing: the helper completes the file.
    env->writeFile(relative, "[ch.orlaxe.vumo.webservice]\nurl=https://vendor.example/\n");
    ::chmod(QFile::encodeName(path).constData(), 0600);
    // The veka section is absent, so 4 | 2 = 6 is expected. The Corrupted bit must stay clear even
    // here.
    EXPECT_EQ(checkAsNobody(), CheckedByHelper | RepairRequested);
    EXPECT_TRUE(vumosuite::missingServiceSettings(QSettings(path, QSettings::IniFormat)).isEmpty());
}
