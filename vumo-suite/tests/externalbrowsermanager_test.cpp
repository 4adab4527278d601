#include <externalbrowsermanager.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

const QString category = QStringLiteral("ch.orlaxe.vumo.externalbrowsermanager");
const int waitMs = 10000;

// Stands in for the browser: copies its standard input, to its end, to
// <pid>.stdin in BROWSER_RECORD_DIR, then writes its working directory and
// arguments to <pid>.args, "terminated" to <pid>.end on the terminate
// signal, and runs until then; an address (the first line on standard input)
// ending in "/quit" makes it end at once with code 3.
const QByteArray recordingBrowser = R"sh(#!/bin/bash
record="$BROWSER_RECORD_DIR/$$"
# The trap comes before the record: a test may terminate as soon as it sees it.
trap 'kill "$child" 2>/dev/null; echo terminated > "$record.end"; exit 0' TERM
cat > "$record.stdin"
{ pwd; printf '%s\n' "$@"; } > "$record.args.tmp" && mv "$record.args.tmp" "$record.args"
case "$(head -n 1 "$record.stdin")" in */quit) exit 3 ;; esac
sleep 300 & child=$!
wait "$child"
)sh";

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

TEST_F(ExternalBrowserManagerTest, addressAndHeadersComeOnStandardInputNeverOnTheCommandLine)
{
    testsupport::LogCapture log;
    const QUrl page("https://portal.orlaxe.test/app?personId=Pq7Zx93Kw");
    const QStringList headers{"Authorization: Bearer s3cr3t-t0ken", "X-Injected: a\nX-Evil: b", "X-Session: abc-123"};
    manager->openBrowser(page, "request-1", headers);
    manager->openBrowser(page, "request-1", headers);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started().size() == 1; }, waitMs));
    const QString pid = started().first();
    EXPECT_EQ(arguments(pid).mid(1), QStringList({"--url-stdin", "--headers-stdin"}));
    EXPECT_EQ(readLines(recordDir + "/" + pid + ".stdin"), QStringList({page.toString(), headers.at(0), headers.at(2)}));
    // What every user of the machine can read while the browser runs.
    QFile commandLine("/proc/" + pid + "/cmdline");
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    const QByteArray seen = commandLine.readAll();
    EXPECT_TRUE(seen.contains("--headers-stdin")) << seen.constData();
    for (const char *secret : {"s3cr3t-t0ken", "abc-123", "Authorization", "Pq7Zx93Kw"})
        EXPECT_FALSE(seen.contains(secret)) << secret;

    EXPECT_EQ(log.count("Create browser with args:", category), 1);
    EXPECT_TRUE(log.contains("with 2 header lines", category)) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QtWarningMsg, "A header line with a line break is not passed on", category));
    for (const char *secret : {"s3cr3t-t0ken", "abc-123", "Authorization", "X-Evil"})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(ExternalBrowserManagerTest, withoutHeadersStandardInputHoldsTheAddressAloneAndIsClosed)
{
    manager->openBrowser(QUrl("https://portal.orlaxe.test/a"), "a", {});
    manager->openBrowserForGln(QUrl("https://portal.orlaxe.test/g"), "7601000000000");
    // Each record comes only once its standard input has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started().size() == 2; }, waitMs));
    QStringList pages;
    for (const QString &pid : started()) {
        EXPECT_FALSE(arguments(pid).contains("--headers-stdin"));
        EXPECT_TRUE(arguments(pid).contains("--url-stdin"));
        pages << readLines(recordDir + "/" + pid + ".stdin");
    }
    pages.sort();
    EXPECT_EQ(pages, QStringList({"https://portal.orlaxe.test/a", "https://portal.orlaxe.test/g"}));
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

// The stand-in script on its own, with a stand-in xdg-open first on PATH
// that keeps its arguments, its standard input and a copy of the file its
// first argument names.
class BrowserStandaloneTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        runtime = env->path("runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QDir().mkpath(env->path("tmp")));
        env->setEnv("XDG_RUNTIME_DIR", runtime.toUtf8());
        env->setEnv("TMPDIR", env->path("tmp").toUtf8());
        // Pages stay while a case looks at them.
        env->setEnv("VUMO_BROWSER_PAGE_SECONDS", "600");
        record = env->path("records/xdg-open");
        ASSERT_TRUE(QDir().mkpath(env->path("records")));
        const QString fake = env->writeFile("fakebin/xdg-open", "#!/bin/sh\nr='" + record.toUtf8() + "'\n"
                                                                "cat > \"$r.stdin\"\n"
                                                                "cat -- \"$1\" > \"$r.page\" 2>/dev/null || true\n"
                                                                "printf '%s\\n' \"$@\" > \"$r.args\"\n");
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env->setEnv("PATH", env->path("fakebin").toUtf8() + ":" + qgetenv("PATH"));
    }

    // The script's exit code; what xdg-open got is in the records afterwards.
    int run(const QStringList &arguments, const QByteArray &input)
    {
        for (const char *suffix : {".args", ".stdin", ".page"})
            QFile::remove(record + suffix);
        QProcess script;
        script.start(QStringLiteral(BROWSER_STANDALONE), arguments);
        script.write(input);
        script.closeWriteChannel();
        if (!script.waitForFinished(waitMs))
            return -1;
        lastError = QString::fromUtf8(script.readAllStandardError());
        return script.exitCode();
    }

    QStringList opened() const { return readLines(record + ".args"); }
    QString openedPage() const
    {
        QFile file(record + ".page");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString pageFolder() const { return runtime + "/vumo-browser"; }
    QStringList pagesLeft(const QString &folder) const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

    QString runtime;
    QString record;
    QString lastError;
};

// Where the page's refresh sends the browser: the attribute's text up to its
// closing quote, as an HTML parser reads it.
QString refreshTarget(const QString &page)
{
    const QString start = QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=");
    const int from = page.indexOf(start);
    if (from < 0)
        return QStringLiteral("(no refresh)");
    const int end = page.indexOf(QLatin1Char('"'), from + start.size());
    QString value = page.mid(from + start.size(), end - from - start.size());
    return value.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&#39;", "'").replace("&amp;", "&");
}

// Where the page's script sends the browser: the script element's text up to
// the first "</script", as an HTML parser cuts it, run in a JavaScript engine.
QString scriptTarget(const QString &page)
{
    const int open = page.indexOf(QLatin1String("<script>"));
    const int close = page.indexOf(QLatin1String("</script"), open, Qt::CaseInsensitive);
    if (open < 0 || close < 0)
        return QStringLiteral("(no script)");
    QJSEngine engine;
    engine.evaluate(QStringLiteral("var target = null; var location = { replace: function (u) { target = u; } };"));
    const QJSValue result = engine.evaluate(page.mid(open + 8, close - open - 8));
    if (result.isError())
        return QStringLiteral("(script error: %1)").arg(result.toString());
    return engine.globalObject().property(QStringLiteral("target")).toString();
}

struct StandaloneCase
{
    const char *name;
    QStringList arguments;
    QByteArray input;
    int exitCode;
    // Where the page xdg-open was given leads; empty: not run.
    QString address;
};

TEST_F(BrowserStandaloneTest, handsXdgOpenAPageLeadingToTheWebAddressNeverTheAddress)
{
    const QString page = QStringLiteral("https://www.myvaccines.test/dossier?organisationId=42&personId=756.1234.5678.97");
    const StandaloneCase cases[] = {
        {"gln", {"--filterType=GLN", "--filter=7601000000000", page}, {}, 0, page},
        {"address on standard input", {"--filterType=GLN", "--filter=7601000000000", "--url-stdin"},
         page.toUtf8() + "\n", 0, page},
        {"address and headers on standard input", {"--url-stdin", "--headers-stdin"},
         page.toUtf8() + "\nAuthorization: Bearer x\n", 0, page},
        {"address on standard input, not a web address", {"--url-stdin"}, "file:///etc/passwd\n", 2, {}},
        {"address both given and on standard input", {"--url-stdin", page}, page.toUtf8() + "\n", 2, {}},
        {"headers", {page, "--headers-stdin"}, "Authorization: Bearer x\nX-A: b\n", 0, page},
        {"plain http", {"http://portal.orlaxe.test/"}, {}, 0, "http://portal.orlaxe.test/"},
        {"file", {"file:///etc/passwd"}, {}, 2, {}},
        {"scheme handler", {"vumo://ui/callback"}, {}, 2, {}},
        {"control character", {"https://portal.orlaxe.test/a\tb"}, {}, 2, {}},
        {"line break", {"https://portal.orlaxe.test/a\n<script>"}, {}, 2, {}},
        {"option as address", {"--filterType=GLN", "--help"}, {}, 2, {}},
        {"no address", {"--filter=1"}, {}, 2, {}},
        {"header on the command line", {page, "--header", "Authorization: Bearer x"}, {}, 2, {}},
    };
    for (const StandaloneCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.arguments, c.input), c.exitCode) << qPrintable(lastError);
        if (c.address.isEmpty()) {
            EXPECT_EQ(opened(), QStringList());
            continue;
        }
        // A page of its own with a name that tells nothing.
        ASSERT_EQ(opened().size(), 1);
        const QFileInfo file(opened().first());
        EXPECT_EQ(file.absolutePath(), pageFolder());
        EXPECT_TRUE(file.fileName().startsWith("page-") && file.fileName().endsWith(".html")) << qPrintable(file.fileName());
        EXPECT_FALSE(file.fileName().contains("myvaccines") || file.fileName().contains("756"));
        EXPECT_EQ(file.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        EXPECT_EQ(refreshTarget(openedPage()), c.address);
        EXPECT_EQ(scriptTarget(openedPage()), c.address);
        EXPECT_EQ(QFileInfo(record + ".stdin").size(), 0);
    }
    EXPECT_EQ(QFileInfo(pageFolder()).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

// The address comes from outside: whatever it holds stays inside the
// attribute and the script string.
TEST_F(BrowserStandaloneTest, anAddressCannotBreakOutOfThePage)
{
    const QString addresses[] = {
        QStringLiteral("https://a.test/?q=\"><script>alert(1)</script>"),
        QStringLiteral("https://a.test/?q=</SCRIPT><!--&x=';alert(1);//"),
        QStringLiteral("https://a.test/?q=\\\";alert(1);//\\x3c&amp;lt;"),
        QStringLiteral("https://a.test/p\u00e4th?q=a b\u2028c\u2029d"),
        QStringLiteral("https://a.test/?next=javascript:alert(1)&u=0;url=https://evil.test/"),
    };
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        ASSERT_EQ(run({"--url-stdin"}, address.toUtf8() + "\n"), 0) << qPrintable(lastError);
        EXPECT_EQ(refreshTarget(openedPage()), address);
        EXPECT_EQ(scriptTarget(openedPage()), address);
        EXPECT_EQ(openedPage().count("<script>"), 1);
    }
}

// Another local user reads every command line: the vaccination record's
// address is on none, and once its time is up no page holds it either.
TEST_F(BrowserStandaloneTest, theAddressIsOnNoCommandLineAndNoPageOutlivesItsTime)
{
    // Left behind as by a removal cut short.
    ASSERT_EQ(run({"--filterType=GLN", "--filter=7601000000000", "--url-stdin"},
                  "https://www.myvaccines.test/dossier?organisationId=42&personId=756.1234.5678.97\n"),
              0);
    ASSERT_EQ(pagesLeft(pageFolder()).size(), 1);
    const QString earlier = pagesLeft(pageFolder()).first();
    QFile earlierPage(pageFolder() + "/" + earlier);
    ASSERT_TRUE(earlierPage.open(QIODevice::ReadWrite));
    ASSERT_TRUE(earlierPage.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    earlierPage.close();

    // No time to stay: the earlier page goes at this start, this one as soon
    // as its removal runs.
    env->setEnv("VUMO_BROWSER_PAGE_SECONDS", "0");
    ASSERT_EQ(run({"https://www.myvaccines.test/dossier?personId=756.9876.5432.10", "--headers-stdin"}, "X-A: b\n"), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pagesLeft(pageFolder()).isEmpty(); }, waitMs))
        << qPrintable(pagesLeft(pageFolder()).join(' ') + " (earlier: " + earlier + ")");

    // The records of the stand-in aside, no file holds either patient.
    QDirIterator files(env->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path == record + ".page")
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        const QByteArray text = file.readAll();
        EXPECT_FALSE(text.contains("756.1234.5678.97") || text.contains("756.9876.5432.10")) << qPrintable(path);
    }
}

// Without a runtime folder of the user's own the page goes to a private
// folder in the user's cache, in the home: whatever another user made at
// the former place in the temporary folder blocks nothing, and a cache
// folder that is not private is not used.
TEST_F(BrowserStandaloneTest, withoutAPrivateRuntimeFolderThePageGoesToAPrivateFolderInTheHome)
{
    const QString home = env->path("home");
    ASSERT_TRUE(QDir().mkpath(home));
    env->setEnv("HOME", home.toUtf8());
    env->unsetEnv("XDG_CACHE_HOME");
    env->unsetEnv("XDG_RUNTIME_DIR");
    const QString page = QStringLiteral("https://www.myvaccines.test/dossier?personId=756.1234.5678.97");
    const QString cacheFolder = home + "/.cache/vumo-browser";
    const QFile::Permissions ownerOnly =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

    // Another user's folder, or a link to one, where the page went before.
    const bool root = ::geteuid() == 0;
    const QString former = env->path("tmp/vumo-browser-") + QString::number(::getuid());
    const QString othersFolder = env->path("tmp/others");
    ASSERT_TRUE(QDir().mkpath(othersFolder));
    QFile::setPermissions(othersFolder, QFile::permissions(othersFolder) | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    if (root)
        ASSERT_EQ(::chown(QFile::encodeName(othersFolder).constData(), 4242, 4242), 0);
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a folder");
        QDir(former).removeRecursively();
        QFile::remove(former);
        if (link) {
            ASSERT_TRUE(QFile::link(othersFolder, former));
        } else {
            ASSERT_TRUE(QDir().mkpath(former));
            QFile::setPermissions(former, QFile::permissions(former) | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
            if (root)
                ASSERT_EQ(::chown(QFile::encodeName(former).constData(), 4242, 4242), 0);
        }
        ASSERT_EQ(run({page}, {}), 0) << qPrintable(lastError);
        ASSERT_EQ(opened().size(), 1);
        EXPECT_EQ(QFileInfo(opened().first()).absolutePath(), cacheFolder);
        EXPECT_EQ(scriptTarget(openedPage()), page);
        EXPECT_EQ(QFileInfo(cacheFolder).permissions(), ownerOnly);
    }
    EXPECT_TRUE(QDir(othersFolder).isEmpty());

    // A runtime folder that others may enter is not the user's own.
    env->setEnv("XDG_RUNTIME_DIR", runtime.toUtf8());
    QFile::setPermissions(runtime, QFile::permissions(runtime) | QFile::ReadOther | QFile::ExeOther);
    ASSERT_EQ(run({page}, {}), 0) << qPrintable(lastError);
    ASSERT_EQ(opened().size(), 1);
    EXPECT_EQ(QFileInfo(opened().first()).absolutePath(), cacheFolder);
    EXPECT_FALSE(QFileInfo::exists(pageFolder()));

    // The cache folder named by XDG_CACHE_HOME; one that is not absolute is not used.
    env->setEnv("XDG_CACHE_HOME", env->path("cache").toUtf8());
    ASSERT_EQ(run({page}, {}), 0) << qPrintable(lastError);
    ASSERT_EQ(opened().size(), 1);
    EXPECT_EQ(QFileInfo(opened().first()).absolutePath(), env->path("cache/vumo-browser"));
    env->setEnv("XDG_CACHE_HOME", "cache");
    ASSERT_EQ(run({page}, {}), 0) << qPrintable(lastError);
    ASSERT_EQ(opened().size(), 1);
    EXPECT_EQ(QFileInfo(opened().first()).absolutePath(), cacheFolder);
    env->unsetEnv("XDG_CACHE_HOME");

    // A folder there that others may enter is not used, nor one of another user.
    QFile::setPermissions(cacheFolder, ownerOnly | QFile::ReadOther | QFile::ExeOther);
    EXPECT_EQ(run({page}, {}), 1);
    EXPECT_TRUE(lastError.contains("is not a private folder")) << qPrintable(lastError);
    EXPECT_EQ(opened(), QStringList());
    if (root) {
        QFile::setPermissions(cacheFolder, ownerOnly);
        ASSERT_EQ(::chown(QFile::encodeName(cacheFolder).constData(), 4242, 4242), 0);
        EXPECT_EQ(run({page}, {}), 1);
        EXPECT_TRUE(lastError.contains("is not a private folder")) << qPrintable(lastError);
        EXPECT_EQ(opened(), QStringList());
    }
    EXPECT_EQ(pagesLeft(cacheFolder).size(), 4);

    // Without a home either there is no private folder to use.
    env->unsetEnv("XDG_RUNTIME_DIR");
    env->unsetEnv("HOME");
    EXPECT_EQ(run({page}, {}), 1);
    EXPECT_TRUE(lastError.contains("no private folder")) << qPrintable(lastError);
    EXPECT_EQ(opened(), QStringList());
}

} // namespace
