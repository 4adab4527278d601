#include <externalbrowsermanager.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString category = QStringLiteral("ch.orlaxe.vumo.externalbrowsermanager");
const int waitMs = 10000;

// Stands in for the browser: copies its standard input, to its end, to
// <pid>.stdin in BROWSER_RECORD_DIR, then writes its working directory and
// arguments to <pid>.args, "terminated" to <pid>.end on the terminate
// signal, and runs until then; an address ending in "/quit" makes it end at
// once with code 3.
const QByteArray recordingBrowser = R"(#!/bin/bash
record="$BROWSER_RECORD_DIR/$$"
# The trap comes before the record: a test may terminate as soon as it sees it.
trap 'kill "$child" 2>/dev/null; echo terminated > "$record.end"; exit 0' TERM
cat > "$record.stdin"
{ pwd; printf '%s\n' "$@"; } > "$record.args.tmp" && mv "$record.args.tmp" "$record.args"
case "${@: -1}" in */quit) exit 3 ;; esac
sleep 300 & child=$!
wait "$child"
)";

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool processExists(const QString &pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/") + pid);
}

class ExternalBrowserManagerTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        recordDir = env->path("records");
        ASSERT_TRUE(QDir().mkpath(recordDir));
        env->setEnv("BROWSER_RECORD_DIR", recordDir.toUtf8());
        const QString program = env->writeFile("app/bin/browser", recordingBrowser);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        workingDirectory = env->path("app/bin");
        manager = std::make_unique<ExternalBrowserManager>();
        manager->setWorkingDirectory(workingDirectory);
        manager->setExectuable("./browser");
    }

    void TearDown() override
    {
        manager.reset();
        TempDirTest::TearDown();
    }

    // Process ids of the instances that have started, by the records they wrote.
    QStringList started() const
    {
        QStringList pids;
        for (const QString &name : QDir(recordDir).entryList({"*.args"}, QDir::Files, QDir::Name))
            pids << name.section('.', 0, 0);
        return pids;
    }
    QStringList arguments(const QString &pid) const { return readLines(recordDir + "/" + pid + ".args"); }
    bool terminated(const QString &pid) const { return QFileInfo::exists(recordDir + "/" + pid + ".end"); }

    QString recordDir;
    QString workingDirectory;
    std::unique_ptr<ExternalBrowserManager> manager;
};

TEST_F(ExternalBrowserManagerTest, glnInstanceGetsTheFilterOnItsCommandLineAndThePageOnStandardInput)
{
    testsupport::LogCapture log;
    // A vaccination record's page names the patient.
    const QUrl page("https://www.myvaccines.test/dossier?organisationId=O1&personId=Pq7Zx93Kw&lang=de");
    manager->openBrowserForGln(page, "7601000000000");
    ASSERT_TRUE(QTest::qWaitFor([&] { return started().size() == 1; }, waitMs));
    const QString pid = started().first();
    EXPECT_EQ(arguments(pid), QStringList({QDir(workingDirectory).canonicalPath(), "--filterType=GLN",
                                           "--filter=7601000000000", "--url-stdin"}));
    EXPECT_EQ(readLines(recordDir + "/" + pid + ".stdin"), QStringList{page.toString()});
    QFile commandLine("/proc/" + pid + "/cmdline");
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    EXPECT_FALSE(commandLine.readAll().contains("Pq7Zx93Kw"));
    EXPECT_TRUE(log.contains("Started standalone browser:", category)) << qPrintable(log.dump());
    EXPECT_FALSE(log.contains("Pq7Zx93Kw")) << qPrintable(log.dump());

    // Kept under its process id.
    manager.reset();
    EXPECT_TRUE(log.contains(QtInfoMsg, "Attempting termination of process with id \"" + pid + "\"", category))
        << qPrintable(log.dump());
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminated(pid); }, waitMs));
}

TEST_F(ExternalBrowserManagerTest, headersComeOnStandardInputNeverOnTheCommandLineOrInTheLog)
{
    testsupport::LogCapture log;
    const QUrl page("https://portal.orlaxe.test/app");
    const QStringList headers{"Authorization: Bearer s3cr3t-t0ken", "X-Injected: a\nX-Evil: b", "X-Session: abc-123"};
    manager->openBrowser(page, "request-1", headers);
    manager->openBrowser(page, "request-1", headers);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started().size() == 1; }, waitMs));
    const QString pid = started().first();
    EXPECT_EQ(arguments(pid).mid(1), QStringList({page.toString(), "--headers-stdin"}));
    EXPECT_EQ(readLines(recordDir + "/" + pid + ".stdin"), QStringList({headers.at(0), headers.at(2)}));
    // What every user of the machine can read while the browser runs.
    QFile commandLine("/proc/" + pid + "/cmdline");
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    const QByteArray seen = commandLine.readAll();
    EXPECT_TRUE(seen.contains("--headers-stdin")) << seen.constData();
    for (const char *secret : {"s3cr3t-t0ken", "abc-123", "Authorization"})
        EXPECT_FALSE(seen.contains(secret)) << secret;

    EXPECT_EQ(log.count("Create browser with args:", category), 1);
    EXPECT_TRUE(log.contains("with 2 header lines", category)) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QtWarningMsg, "A header line with a line break is not passed on", category));
    for (const char *secret : {"s3cr3t-t0ken", "abc-123", "Authorization", "X-Evil"})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(ExternalBrowserManagerTest, withoutHeadersStandardInputIsEmptyAndClosed)
{
    manager->openBrowser(QUrl("https://portal.orlaxe.test/a"), "a", {});
    manager->openBrowserForGln(QUrl("https://portal.orlaxe.test/g"), "7601000000000");
    // Each record comes only once its standard input has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started().size() == 2; }, waitMs));
    for (const QString &pid : started()) {
        EXPECT_FALSE(arguments(pid).contains("--headers-stdin"));
        // The GLN instance's page alone.
        const QStringList expected = arguments(pid).contains("--url-stdin")
            ? QStringList{"https://portal.orlaxe.test/g"} : QStringList();
        EXPECT_EQ(readLines(recordDir + "/" + pid + ".stdin"), expected);
    }
}

TEST_F(ExternalBrowserManagerTest, closedInstanceIsTerminatedAndItsEndIgnored)
{
    testsupport::LogCapture log;
    manager->openBrowser(QUrl("https://portal.orlaxe.test/a"), "a", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return started().size() == 1; }, waitMs));
    const QString pid = started().first();

    manager->closeBrowser("unknown");
    manager->closeBrowser("a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminated(pid); }, waitMs));
    // Gone once its process object has seen it end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !processExists(pid); }, waitMs));
    EXPECT_FALSE(log.contains("Standalone browser process ended with code", category)) << qPrintable(log.dump());

    // The identifier is free again.
    manager->openBrowser(QUrl("https://portal.orlaxe.test/a"), "a", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return started().size() == 2; }, waitMs));
}

TEST_F(ExternalBrowserManagerTest, instanceThatEndsLeavesTheTableWithItsCodeLogged)
{
    testsupport::LogCapture log;
    manager->openBrowser(QUrl("https://portal.orlaxe.test/quit"), "q", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("Standalone browser process ended with code 3 . Delete later.", category); }, waitMs));
    manager->openBrowser(QUrl("https://portal.orlaxe.test/quit"), "q", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return started().size() == 2; }, waitMs));
}

TEST_F(ExternalBrowserManagerTest, destructionTerminatesEveryInstanceInIdentifierOrder)
{
    testsupport::LogCapture log;
    manager->openBrowser(QUrl("https://portal.orlaxe.test/b"), "b", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return started().size() == 1; }, waitMs));
    const QString first = started().first();
    manager->openBrowser(QUrl("https://portal.orlaxe.test/a"), "a", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return started().size() == 2; }, waitMs));
    QStringList pids = started();
    pids.removeOne(first);
    const QString second = pids.first();

    manager.reset();
    QStringList lines;
    for (const testsupport::CapturedMessage &message : log.messages()) {
        if (message.text.startsWith("Attempting termination of process with id"))
            lines << message.text;
    }
    EXPECT_EQ(lines, QStringList({"Attempting termination of process with id \"a\"",
                                  "Attempting termination of process with id \"b\""}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminated(first) && terminated(second); }, waitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !processExists(first) && !processExists(second); }, waitMs));
    EXPECT_FALSE(log.contains("Standalone browser process ended with code", category));
}

struct StandaloneCase
{
    const char *name;
    QStringList arguments;
    QByteArray input;
    int exitCode;
    // What xdg-open was given; empty: not run.
    QStringList opened;
};

TEST(BrowserStandaloneTest, handsOnlyWebAddressesToXdgOpen)
{
    testsupport::TempEnvironment env;
    const QString record = env.path("xdg-open.args");
    // Also keeps what is left on its standard input: the script reads the
    // header lines itself.
    const QString fake = env.writeFile("fakebin/xdg-open", "#!/bin/sh\ncat > \"" + record.toUtf8()
                                                               + ".stdin\"\nprintf '%s\\n' \"$@\" > \""
                                                               + record.toUtf8() + "\"\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.setEnv("PATH", env.path("fakebin").toUtf8() + ":" + qgetenv("PATH"));

    const QString page = QStringLiteral("https://www.myvaccines.test/dossier?a=1&b=2");
    const StandaloneCase cases[] = {
        {"gln", {"--filterType=GLN", "--filter=7601000000000", page}, {}, 0, {page}},
        {"address on standard input", {"--filterType=GLN", "--filter=7601000000000", "--url-stdin"},
         page.toUtf8() + "\n", 0, {page}},
        {"address and headers on standard input", {"--url-stdin", "--headers-stdin"},
         page.toUtf8() + "\nAuthorization: Bearer x\n", 0, {page}},
        {"address on standard input, not a web address", {"--url-stdin"}, "file:///etc/passwd\n", 2, {}},
        {"address both given and on standard input", {"--url-stdin", page}, page.toUtf8() + "\n", 2, {}},
        {"headers", {page, "--headers-stdin"}, "Authorization: Bearer x\nX-A: b\n", 0, {page}},
        {"plain http", {"http://portal.orlaxe.test/"}, {}, 0, {"http://portal.orlaxe.test/"}},
        {"file", {"file:///etc/passwd"}, {}, 2, {}},
        {"scheme handler", {"vumo://ui/callback"}, {}, 2, {}},
        {"option as address", {"--filterType=GLN", "--help"}, {}, 2, {}},
        {"no address", {"--filter=1"}, {}, 2, {}},
        {"header on the command line", {page, "--header", "Authorization: Bearer x"}, {}, 2, {}},
    };
    for (const StandaloneCase &c : cases) {
        QFile::remove(record);
        QFile::remove(record + ".stdin");
        QProcess script;
        script.start(QStringLiteral(BROWSER_STANDALONE), c.arguments);
        script.write(c.input);
        script.closeWriteChannel();
        ASSERT_TRUE(script.waitForFinished(waitMs)) << c.name;
        EXPECT_EQ(script.exitCode(), c.exitCode) << c.name << ": " << script.readAllStandardError().constData();
        EXPECT_EQ(readLines(record), c.opened) << c.name;
        EXPECT_EQ(QFileInfo(record + ".stdin").size(), 0) << c.name;
    }
}

} // namespace
