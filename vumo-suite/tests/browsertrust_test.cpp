// The browsers' trust as Vumo sets it up: the trust tool run as a child at
// the start and on each renewal of root's authority, one run at a time, and
// its outcome in the tray. The tool here is a script that records each run.
#include "browsertrust.h"
#include "servicestatus.h"

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <vumo/installdefaults.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int waitMs = 30000;

TEST(BrowserTrustSetup, TheToolRunsForUsersOfAnInstalledVumoOrWhereTheSettingsNameIt)
{
    const QString installedAuthority =
        QString::fromUtf8(vumo::installdefaults::identityDirectory) + QStringLiteral("/vumo-service-ca.crt");
    const struct
    {
        uid_t user;
        const char *directory;
        const char *runFromBuildTree;
        const char *tool;
        const char *authority;
        QString expectedTool;
        QString expectedAuthority;
    } cases[] = {
        {1000, "/opt/vumo/bin", nullptr, nullptr, nullptr, QStringLiteral("/usr/sbin/vumo-install-ca"),
         installedAuthority},
        {1000, "/opt/vumo/bin", nullptr, nullptr, "/srv/ca.crt", QStringLiteral("/usr/sbin/vumo-install-ca"),
         QStringLiteral("/srv/ca.crt")},
        {1000, "/opt/vumo/bin", nullptr, "/srv/tool", nullptr, QStringLiteral("/srv/tool"), installedAuthority},
        // Root's trust is the package's, whatever the settings say.
        {0, "/opt/vumo/bin", nullptr, nullptr, nullptr, QString(), QString()},
        {0, "/home/u/build/bin", nullptr, "/srv/tool", "/srv/ca.crt", QString(), QString()},
        // A build tree's Vumo runs only what its settings name.
        {1000, "/home/u/build/bin", nullptr, nullptr, nullptr, QString(), QString()},
        {1000, "/opt/vumo/bin", "1", nullptr, nullptr, QString(), QString()},
        {1000, "/opt/vumox/bin", nullptr, nullptr, "/srv/ca.crt", QString(), QString()},
        {1000, "/home/u/build/bin", nullptr, "/srv/tool", nullptr, QStringLiteral("/srv/tool"), QString()},
        {1000, "/home/u/build/bin", "1", "/srv/tool", "/srv/ca.crt", QStringLiteral("/srv/tool"),
         QStringLiteral("/srv/ca.crt")},
        // No program looked up in PATH, no path of the working folder.
        {1000, "/opt/vumo/bin", nullptr, "vumo-install-ca", nullptr, QString(), QString()},
        {1000, "/opt/vumo/bin", nullptr, nullptr, "ca.crt", QString(), QString()},
    };
    testsupport::TempEnvironment environment;
    for (const auto &entry : cases) {
        if (entry.runFromBuildTree)
            environment.setEnv("VUMO_RUN_FROM_BUILD_TREE", entry.runFromBuildTree);
        else
            environment.unsetEnv("VUMO_RUN_FROM_BUILD_TREE");
        QSettings settings(environment.path(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings.clear();
        if (entry.tool)
            settings.setValue(QStringLiteral("browsertrust/tool"), QString::fromUtf8(entry.tool));
        if (entry.authority)
            settings.setValue(QStringLiteral("browsertrust/authority"), QString::fromUtf8(entry.authority));
        const BrowserTrustSetup setup = BrowserTrustSetup::from(settings, QString::fromUtf8(entry.directory),
                                                                QStringLiteral("/opt/vumo"), entry.user);
        const std::string which = std::string("uid ") + std::to_string(entry.user) + " in " + entry.directory
                                  + " tool " + (entry.tool ? entry.tool : "-") + " authority "
                                  + (entry.authority ? entry.authority : "-");
        EXPECT_EQ(setup.tool, entry.expectedTool) << which;
        EXPECT_EQ(setup.runs(), !entry.expectedTool.isEmpty()) << which;
        if (setup.runs())
            EXPECT_EQ(setup.authority, entry.expectedAuthority) << which;
        else
            EXPECT_FALSE(setup.reason.isEmpty()) << which;
    }
}

// The tool: records a line per run (user, arguments, the authority's
// content), writes the files "stdout" and "stderr" to its output and exits
// with the code in "exit". While "hold" exists it waits for "release"; with
// "hang" it waits for a program of its own that never ends. As the real one
// does, it makes a database in each Firefox profile (a folder holding one of
// a profile's files), as it finds them before it records its run and waits,
// and Chromium's where there is none.
class BrowserTrustTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QByteArray dir = QFile::encodeName(environment.path());
        tool = environment.writeFile(QStringLiteral("bin/vumo-install-ca"),
                                     "#!/bin/sh\n"
                                     "dir='" + dir + "'\n"
                                     "mkdir \"$dir/running\" 2>/dev/null || echo overlap >> \"$dir/calls\"\n"
                                     "for p in \"$HOME\"/.mozilla/firefox/*/ \"$HOME\"/.config/mozilla/firefox/*/; do\n"
                                     "  [ -e \"$p/prefs.js\" ] || [ -e \"$p/times.json\" ] && touch \"$p/cert9.db\"\n"
                                     "done\n"
                                     "echo \"$(id -u) $* $(cat \"$dir/identity/vumo-service-ca.crt\" 2>/dev/null)\""
                                     " >> \"$dir/calls\"\n"
                                     "if [ -e \"$dir/hang\" ]; then\n"
                                     "  sleep 1000 & echo $! > \"$dir/grandchild\"; wait\n"
                                     "fi\n"
                                     "while [ -e \"$dir/hold\" ] && [ ! -e \"$dir/release\" ]; do sleep 0.02; done\n"
                                     "[ -e \"$dir/stdout\" ] && cat \"$dir/stdout\"\n"
                                     "[ -e \"$dir/stderr\" ] && cat \"$dir/stderr\" >&2\n"
                                     "if [ -d \"$HOME/.pki/nssdb\" ]; then db=\"$HOME/.pki/nssdb\";"
                                     " else db=\"$HOME/.local/share/pki/nssdb\"; fi\n"
                                     "mkdir -p \"$db\" && touch \"$db/cert9.db\"\n"
                                     "rmdir \"$dir/running\"\n"
                                     "exit $(cat \"$dir/exit\" 2>/dev/null || echo 0)\n");
        QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
        authority = environment.writeFile(QStringLiteral("identity/vumo-service-ca.crt"), "first");
        folderWatch.addPath(environment.path(QStringLiteral("identity")));
    }

    // As root renews it: the new file beside it, then renamed over it. The
    // new file's appearance is let reach the watches first, as a renewal
    // that takes its time does.
    void renew(const QByteArray &content)
    {
        QSignalSpy seen(&folderWatch, &QFileSystemWatcher::directoryChanged);
        const QString next = environment.writeFile(QStringLiteral("identity/.vumo-service-ca.crt.new"), content);
        ASSERT_TRUE(seen.wait(waitMs));
        ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(authority).constData()), 0);
    }

    QStringList calls() const
    {
        QFile file(environment.path(QStringLiteral("calls")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString call(const QString &content) const
    {
        return QStringLiteral("%1 --auto %2").arg(::getuid()).arg(content);
    }

    // Until the run that saw the authority with this content has ended:
    // every run before it has ended too.
    ::testing::AssertionResult ranWith(const QSignalSpy &finished, const QString &content) const
    {
        if (QTest::qWaitFor([&] { return calls().contains(call(content)) && finished.count() == calls().size(); },
                            waitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "runs: " << calls().join(QLatin1String(" | ")).toStdString()
                                             << ", ended: " << finished.count();
    }

    void fail(int exitCode, const QByteArray &errors)
    {
        environment.writeFile(QStringLiteral("exit"), QByteArray::number(exitCode));
        environment.writeFile(QStringLiteral("stderr"), errors);
    }

    testsupport::TempEnvironment environment;
    QString tool;
    QString authority;
    QFileSystemWatcher folderWatch;
    ServiceStatus status;
};

TEST_F(BrowserTrustTest, RunsAtStartAndOnceForEachRenewedAuthority)
{
    BrowserTrust trust(tool, authority, &status);
    QSignalSpy finished(&trust, &BrowserTrust::finished);
    trust.start();
    ASSERT_TRUE(ranWith(finished, QStringLiteral("first")));
    EXPECT_EQ(calls(), QStringList{call(QStringLiteral("first"))});

    renew("second");
    ASSERT_TRUE(ranWith(finished, QStringLiteral("second")));
    // Neither the same certificate renamed into place again nor another
    // file of the folder is a renewal.
    renew("second");
    environment.writeFile(QStringLiteral("identity/other"), "other");
    renew("third");
    ASSERT_TRUE(ranWith(finished, QStringLiteral("third")));
    EXPECT_EQ(calls(), (QStringList{call(QStringLiteral("first")), call(QStringLiteral("second")),
                                    call(QStringLiteral("third"))}));
    EXPECT_EQ(finished.count(), 3);
    for (const auto &arguments : finished)
        EXPECT_TRUE(arguments.at(0).toBool());
}

TEST_F(BrowserTrustTest, ChangesDuringARunMakeOneMoreRunAfterIt)
{
    environment.writeFile(QStringLiteral("hold"), "");
    BrowserTrust trust(tool, authority, &status);
    QSignalSpy finished(&trust, &BrowserTrust::finished);
    trust.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls().isEmpty(); }, waitMs));
    renew("second");
    renew("third");
    environment.writeFile(QStringLiteral("release"), "");
    ASSERT_TRUE(ranWith(finished, QStringLiteral("third")));

    ASSERT_TRUE(QFile::remove(environment.path(QStringLiteral("hold"))));
    renew("fourth");
    ASSERT_TRUE(ranWith(finished, QStringLiteral("fourth")));
    EXPECT_EQ(calls(), (QStringList{call(QStringLiteral("first")), call(QStringLiteral("third")),
                                    call(QStringLiteral("fourth"))}));
}

// Before the service's first start its folder may not be there at all, and
// a purge and a new installation remove it and make it anew.
TEST_F(BrowserTrustTest, AnAuthorityWhoseFoldersComeLaterIsWatchedFromTheNearestFolderAbove)
{
    const QString later = environment.path(QStringLiteral("var/lib/identity/vumo-service-ca.crt"));
    const auto make = [&](const QByteArray &content) {
        ASSERT_TRUE(QDir().mkpath(environment.path(QStringLiteral("var/lib/identity"))));
        const QString next = environment.writeFile(QStringLiteral("var/lib/identity/.new"), content);
        ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(later).constData()), 0);
    };
    BrowserTrust trust(tool, later, &status);
    QSignalSpy finished(&trust, &BrowserTrust::finished);
    trust.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, waitMs));

    make("made");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, waitMs)) << calls().join(' ').toStdString();

    ASSERT_TRUE(QDir(environment.path(QStringLiteral("var/lib"))).removeRecursively());
    make("made again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 3; }, waitMs)) << calls().join(' ').toStdString();
}

TEST_F(BrowserTrustTest, AFailureNamesTheDatabasesInTheTrayIsLoggedOnceAndClearedBySuccess)
{
    testsupport::LogCapture logs;
    const QString chromium = environment.path(QStringLiteral("home/.pki/nssdb"));
    const QString firefox = environment.path(QStringLiteral("home/.mozilla/firefox/a1b2.default-esr"));
    const QString chromiumLine = QStringLiteral("install-ca: cannot trust the authority in the NSS database ")
                                 + chromium + QStringLiteral(": certutil: function failed: SEC_ERROR_READ_ONLY");
    const QString firefoxLine = QStringLiteral("install-ca: cannot trust the authority in the NSS database ")
                                + firefox + QStringLiteral(": it is locked");
    fail(1, (QStringLiteral("install-ca: added to NSS database /elsewhere\n") + chromiumLine + QLatin1Char('\n')
             + firefoxLine + QLatin1Char('\n'))
                .toUtf8());
    BrowserTrust trust(tool, authority, &status);
    QSignalSpy finished(&trust, &BrowserTrust::finished);
    trust.start();
    ASSERT_TRUE(ranWith(finished, QStringLiteral("first")));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(status.problem(BrowserTrust::problemSource()),
              QStringLiteral("Browsers may not trust the local service: its authority could not be added to ")
                  + chromium + QStringLiteral(", ") + firefox);
    EXPECT_TRUE(logs.contains(QtWarningMsg, chromiumLine, QStringLiteral("ch.orlaxe.vumo.main.browserTrust")))
        << qPrintable(logs.dump());
    EXPECT_TRUE(logs.contains(QtWarningMsg, firefoxLine, QStringLiteral("ch.orlaxe.vumo.main.browserTrust")));

    // The same failure after a renewal says nothing new.
    renew("second");
    ASSERT_TRUE(ranWith(finished, QStringLiteral("second")));
    EXPECT_EQ(logs.count(chromiumLine), 1) << qPrintable(logs.dump());
    EXPECT_EQ(logs.count(QStringLiteral("Service status in the tray:")), 1);

    fail(0, "");
    renew("third");
    ASSERT_TRUE(ranWith(finished, QStringLiteral("third")));
    EXPECT_TRUE(finished.last().at(0).toBool());
    EXPECT_TRUE(status.text().isEmpty()) << qPrintable(status.text());
    EXPECT_TRUE(logs.contains(QStringLiteral("This user's browsers are set up to trust the local service.")));
}

// The user took the trust back: the tool leaves the browsers alone, and
// Vumo says so, not that they are set up; a plain run of the user's later
// trusts them again.
TEST_F(BrowserTrustTest, TrustTakenBackIsToldAsSuch)
{
    testsupport::LogCapture logs;
    const QString setUp = QStringLiteral("This user's browsers are set up to trust the local service.");
    const QString takenBack = QStringLiteral("This user took the browsers' trust in the local service back");
    environment.writeFile(QStringLiteral("stdout"), "install-ca: the trust was taken back (/home/u/.config/vumo/"
                                                    "browser-trust-removed); nothing to do until a run without --auto\n");
    BrowserTrust trust(tool, authority, &status);
    QSignalSpy finished(&trust, &BrowserTrust::finished);
    trust.start();
    ASSERT_TRUE(ranWith(finished, QStringLiteral("first")));
    EXPECT_TRUE(logs.contains(QtInfoMsg, takenBack)) << qPrintable(logs.dump());
    EXPECT_FALSE(logs.contains(setUp));
    EXPECT_TRUE(status.text().isEmpty());

    ASSERT_TRUE(QFile::remove(environment.path(QStringLiteral("stdout"))));
    renew("second");
    ASSERT_TRUE(ranWith(finished, QStringLiteral("second")));
    EXPECT_TRUE(logs.contains(QtInfoMsg, setUp)) << qPrintable(logs.dump());
    EXPECT_EQ(logs.count(takenBack), 1);
}

// A browser's database that appears while Vumo runs gets the authority: a
// Firefox profile made in either folder (its folder first, its files a
// moment later, as Firefox makes it), a Chromium database where Chromium
// looks. One run for each.
TEST_F(BrowserTrustTest, ABrowsersDatabaseThatAppearsIsSetUp)
{
    const QString home = environment.homePath();
    BrowserTrust trust(tool, authority, &status);
    // Each change looked at as soon as it is seen.
    trust.setBrowserSettleMs(0);
    QSignalSpy finished(&trust, &BrowserTrust::finished);
    trust.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, waitMs));

    struct Step
    {
        const char *what;
        std::function<void()> make;
    };
    const Step steps[] = {
        // Its folder first, in folders that were not there, looked at by a
        // run (a renewal) before the profile's files come.
        {"a first Firefox profile's folder",
         [&] {
             ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config/mozilla/firefox/ab12.default-esr")));
             environment.writeFile(QStringLiteral("home/.config/mozilla/firefox/profiles.ini"), "[Profile0]\n");
             renew("second");
         }},
        {"its files",
         [&] { environment.writeFile(QStringLiteral("home/.config/mozilla/firefox/ab12.default-esr/times.json"), "{}"); }},
        {"a profile in the older folder",
         [&] { environment.writeFile(QStringLiteral("home/.mozilla/firefox/cd34.default/prefs.js"), ""); }},
        {"Chromium's database where Chromium looks first",
         [&] { ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.pki/nssdb"))); }},
    };
    int runs = 1;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.make();
        ++runs;
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == runs; }, waitMs)) << calls().join(' ').toStdString();
    }
}

// A Firefox profile made while the tool runs, after it looked for profiles,
// gets a run of its own once that one ends: in either Firefox folder, the
// second made with the profile.
TEST_F(BrowserTrustTest, AProfileMadeWhileTheToolRunsGetsAnotherRun)
{
    const QString home = environment.homePath();
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.mozilla/firefox")));
    environment.writeFile(QStringLiteral("hold"), "");
    BrowserTrust trust(tool, authority, &status);
    trust.setBrowserSettleMs(0);
    QSignalSpy finished(&trust, &BrowserTrust::finished);
    trust.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls().isEmpty(); }, waitMs));

    const QStringList profiles{environment.writeFile(QStringLiteral("home/.mozilla/firefox/ab12.default-esr/prefs.js"), ""),
                               environment.writeFile(
                                   QStringLiteral("home/.config/mozilla/firefox/cd34.default-esr/times.json"), "{}")};
    ASSERT_TRUE(QFile::remove(environment.path(QStringLiteral("hold"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, waitMs)) << calls().join(' ').toStdString();
    for (const QString &file : profiles)
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(file).absolutePath() + QStringLiteral("/cert9.db"))) << qPrintable(file);

    // That one run, no more: the next is a renewal's.
    renew("second");
    ASSERT_TRUE(ranWith(finished, QStringLiteral("second")));
    EXPECT_EQ(calls(), (QStringList{call(QStringLiteral("first")), call(QStringLiteral("first")),
                                    call(QStringLiteral("second"))}));
}

// Failures that name no database: the tray says so in general words, the log
// has the tool's own.
TEST_F(BrowserTrustTest, AFailureOfTheWholeToolIsToldInGeneralWords)
{
    testsupport::LogCapture logs;
    const QString line = QStringLiteral("install-ca: the authority is not root's");
    fail(2, line.toUtf8() + '\n');
    BrowserTrust trust(tool, authority, &status);
    QSignalSpy finished(&trust, &BrowserTrust::finished);
    trust.start();
    ASSERT_TRUE(ranWith(finished, QStringLiteral("first")));
    EXPECT_EQ(status.text(), QStringLiteral("Browsers may not trust the local service: setting up their trust failed."));
    EXPECT_TRUE(logs.contains(QtWarningMsg, QStringLiteral("failed (exit code 2): ") + line)) << qPrintable(logs.dump());

    // A tool that cannot be run.
    ASSERT_TRUE(QFile::setPermissions(tool, QFileDevice::ReadOwner));
    renew("second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, waitMs));
    EXPECT_FALSE(finished.last().at(0).toBool());
    EXPECT_EQ(status.text(), QStringLiteral("Browsers may not trust the local service: the tool that sets up their "
                                            "trust could not be started."));
}

// The limit is the test's: a tool that hangs is stopped with what it started.
TEST_F(BrowserTrustTest, AToolThatHangsIsKilledAfterTheLimit)
{
    environment.writeFile(QStringLiteral("hang"), "");
    BrowserTrust trust(tool, authority, &status, 100);
    QSignalSpy finished(&trust, &BrowserTrust::finished);
    trust.start();
    ASSERT_TRUE(finished.wait(waitMs));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(status.text(),
              QStringLiteral("Browsers may not trust the local service: setting up their trust took too long and was stopped."));
    // What it started, when the limit left it time to start one.
    QFile file(environment.path(QStringLiteral("grandchild")));
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return;
    const QString process = QStringLiteral("/proc/") + QString::fromLatin1(file.readAll().trimmed());
    // Gone, or ended and not yet reaped by whoever inherited it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile stat(process + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray text = stat.readAll();
            return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
        },
        waitMs))
        << qPrintable(process);
}

} // namespace
