/*
 * Logs through Qt's own macros and checks the text that reaches standard error, log files and
 * child processes. Appenders are registered with static calls on Logger, so they are state shared
 * by the whole process, and the LoggerTest fixture removes them after each test. Tests of
 * formatting alone call formattedString on an appender that is not registered. Cases that need a
 * process to end run in a forked child or a separate probe program, and the parent then reads the
 * file or output left behind. The last groups cover the queue in front of a file appender, which
 * must lose no record and keep the order of each thread.
 */
#include <abstractstringappender.h>
#include <asyncappender.h>
#include <consoleappender.h>
#include <logger.h>
#include <logvalue.h>
#include <rotatefileappender.h>

#include <testsupport/tempenvironment.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(testLogging, "ch.orlaxe.test.logger")

namespace {

// A minus sign pads on the right: thread 3 becomes "3   " and Debug becomes "Debug  ". The width
// is a minimum, so Critical, with eight letters, is written whole in a field of seven.
const QString serviceFormat = QStringLiteral("[%-4T][%t{yyyy-MM-ddTHH:mm:ss.zzz}][%-7l][%k] %m\n");

// A file that cannot be opened reads as empty, so a missing log shows up as a failed comparison
// and not as an error of its own.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sends stderr into a file for the life of the object.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &path) : m_path(path)
    {
        // Text still buffered belongs to the old standard error and must leave before the
        // descriptor is switched.
        std::fflush(stderr);
        // A second descriptor keeps the original target open, as dup2 below closes the one it
        // replaces.
        m_saved = dup(fileno(stderr));
        FILE *f = std::fopen(path.toLocal8Bit().constData(), "w");
        // The descriptor number stays the same and only its target changes, so writers that use
        // the stream and writers that use the number both end up in the file. Closing f afterwards
        // leaves that target open.
        dup2(fileno(f), fileno(stderr));
        std::fclose(f);
    }
    // Puts the old standard error back and returns what was captured. The saved descriptor is
    // closed here, so this is called once per object.
    QByteArray finish()
    {
        // Flushed while the descriptor still leads to the file; after the dup2 the rest would go
        // to the real standard error.
        std::fflush(stderr);
        dup2(m_saved, fileno(stderr));
        close(m_saved);
        return readFile(m_path);
    }

private:
    QString m_path;
    int m_saved = -1;
};

// Logs from its destructor when armed. A global: made before anything of the
// logger's, gone after it, as the objects of libraries torn down last at exit.
struct LateLogger
{
    // Set only in the forked child of the test for the end of the process; the parent's copy stays
    // false, so the test program itself ends without this line.
    bool armed = false;
    ~LateLogger()
    {
        if (armed)
            qCWarning(testLogging) << "logged at the very end";
    }
} lateLogger;

class LoggerTest : public testsupport::TempDirTest
{
protected:
    void TearDown() override
    {
        // Appenders go before the base class tears down its environment, since they may still hold
        // files open under its paths.
        Logger::removeAllAppenders();
        TempDirTest::TearDown();
    }
};

} // namespace

TEST_F(LoggerTest, CategoryMessageReachesBothAppendersInServiceFormat)
{
    auto *console = new ConsoleAppender;
    console->setFormat(serviceFormat);
    // Five files of 1 MiB: two short lines come nowhere near a rotation, so both must be in the
    // first file.
    auto *file = new RotateFileAppender(env->path("vumo-service.log"), 5, 1048576);
    file->setFormat(serviceFormat);
    Logger::registerAppender(console);
    Logger::registerAppender(file);

    StderrCapture err(env->path("stderr.txt"));
    qCDebug(testLogging) << "Start Vumo Service...";
    // The printf style of the macro is tried beside the stream style; both have to end up as an
    // ordinary message.
    qCWarning(testLogging, "port %d", 8743);
    const QByteArray consoleText = err.finish();

    // The time and the thread number differ from run to run, so only their shape is matched: a
    // number filled up to four columns, and 23 characters of date and time. The anchors at both
    // ends rule out any further line.
    const QRegularExpression line(QStringLiteral(
        R"(^\[\d[ \d]{3}\]\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\]\[Debug  \]\[ch\.orlaxe\.test\.logger\] Start Vumo Service\.\.\.\n)"
        R"(\[\d[ \d]{3}\]\[[-0-9T:.]{23}\]\[Warning\]\[ch\.orlaxe\.test\.logger\] port 8743\n$)"));
    EXPECT_TRUE(line.match(QString::fromUtf8(consoleText)).hasMatch()) << consoleText.constData();
    // The appender is still registered here, so the lines must have reached the file without its
    // being closed.
    const QByteArray fileText = readFile(env->path("vumo-service.log"));
    EXPECT_TRUE(line.match(QString::fromUtf8(fileText)).hasMatch()) << fileText.constData();
}

// Where the journal reads standard error, each line leads with its level's
// priority, the later lines of a message too: the journal reads each line
// as a record of its own.
TEST_F(LoggerTest, JournalStreamLinesCarryTheirLevelsPriority)
{
    auto *console = new ConsoleAppender;
    console->setFormat(QStringLiteral("[%k] %m\n"));
    console->setPriorityPrefix(true);
    Logger::registerAppender(console);

    StderrCapture err(env->path("stderr.txt"));
    qCDebug(testLogging) << "detail";
    qCInfo(testLogging) << "info";
    qCWarning(testLogging).noquote() << "first line\nsecond line";
    qCCritical(testLogging) << "critical";
    // The priority stands before the formatted text and is not part of the format: Debug is 7,
    // Info 6, Warning 4, Critical 2. The second line of the warning gets its priority but not the
    // category, which the format writes once per message.
    EXPECT_EQ(err.finish(), "<7>[ch.orlaxe.test.logger] detail\n"
                            "<6>[ch.orlaxe.test.logger] info\n"
                            "<4>[ch.orlaxe.test.logger] first line\n"
                            "<4>second line\n"
                            "<2>[ch.orlaxe.test.logger] critical\n");
}

// The journal's stream is standard error itself, as JOURNAL_STREAM names it:
// a value the service manager set for another descriptor, or none, is not.
TEST_F(LoggerTest, StandardErrorIsTheJournalStreamOnlyWhereItsDeviceAndInodeAreNamed)
{
    // With standard error sent into a file, it has a device and inode that fstat can tell and that
    // the test can name in the variable.
    StderrCapture err(env->path("stderr.txt"));
    struct stat status {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &status), 0);
    const QByteArray device = QByteArray::number(qulonglong(status.st_dev));
    const QByteArray inode = QByteArray::number(qulonglong(status.st_ino));
    // Only the first value is right. The others change one thing each: the inode or the device is
    // one too high, a third field follows, a part is missing, or the device has a letter or a sign
    // in front.
    const QByteArray values[] = {device + ':' + inode, device + ':' + QByteArray::number(qulonglong(status.st_ino) + 1),
                                 QByteArray::number(qulonglong(status.st_dev) + 1) + ':' + inode,
                                 device + ':' + inode + ":0", ':' + inode, device + ':', "x:" + inode, "-" + device + ':' + inode};
    // One place more than there are values, for the answer with the variable unset.
    bool answers[std::size(values) + 1];
    for (size_t n = 0; n < std::size(values); ++n) {
        env->setEnv("JOURNAL_STREAM", values[n]);
        answers[n] = ConsoleAppender::standardErrorIsJournalStream();
    }
    env->unsetEnv("JOURNAL_STREAM");
    answers[std::size(values)] = ConsoleAppender::standardErrorIsJournalStream();
    // Standard error is restored before the answers are compared, as they were all collected while
    // it was the file.
    err.finish();
    for (size_t n = 0; n <= std::size(values); ++n)
        EXPECT_EQ(answers[n], n == 0) << (n < std::size(values) ? values[n].constData() : "unset");
}

TEST_F(LoggerTest, FormatPlaceholders)
{
    LogRecord record;
    record.time = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    record.type = QtCriticalMsg;
    record.category = QStringLiteral("ch.orlaxe.scard.pcscmanager");
    record.message = QStringLiteral("Grüezi 100%");
    record.thread = 3;

    struct Case { QString format; QString expected; };
    // A plain width pads on the left, so "%4T" gives "   3", and "%-9l" gives "Critical " with one
    // space. "%%" becomes one percent sign, while an unknown placeholder and a lone percent sign
    // at the end stay as they are. The percent sign in the message itself is not read as a
    // placeholder.
    const Case cases[] = {
        {serviceFormat, "[3   ][2026-03-04T05:06:07.089][Critical][ch.orlaxe.scard.pcscmanager] Grüezi 100%\n"},
        {"%4T|%-9l|%l", "   3|Critical |Critical"},
        {"%t{HH:mm}", "05:06"},
        {"%% %q %m", "% %q Grüezi 100%"},
        {"%k %", "ch.orlaxe.scard.pcscmanager %"},
    };
    for (const auto &c : cases) {
        ConsoleAppender appender;
        appender.setFormat(c.format);
        EXPECT_EQ(appender.format(), c.format);
        EXPECT_EQ(appender.formattedString(record), c.expected) << c.format.toStdString();
    }
    for (auto type : {QtDebugMsg, QtInfoMsg, QtWarningMsg}) {
        ConsoleAppender appender;
        appender.setFormat("[%-7l]");
        record.type = type;
        // Nine is the field of seven plus the two brackets; Warning fills the field exactly, Debug
        // and Info are padded.
        EXPECT_EQ(appender.formattedString(record).size(), 9);
    }
}

// Records carry only a time stamp; their local time is made once per
// millisecond, its text up to the milliseconds once per second.
TEST_F(LoggerTest, TimeStampsReadAsTheirLocalTime)
{
    // A zone with a change of its offset one second after the first stamp.
    env->setEnv("TZ", "Europe/Zurich");
    // The C library takes up the new TZ only when told to read it again.
    tzset();
    // This is 01:59:59 on the night the clocks go forward: one second later local time is
    // 03:00:00, not 02:00:00.
    const qint64 second = QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59)).toMSecsSinceEpoch();
    // The order matters, as each stamp follows what was kept for the one before: the same
    // millisecond twice, the last one of the same second, the first after the change of offset,
    // then a step back. Stamps before 1970 must round downwards: -1 is millisecond 999 of the
    // second before, and so is -1001 one second earlier.
    const qint64 stamps[] = {second, second + 1, second + 1, second + 999, second + 1000, second + 1001,
                             second + 3600 * 1000, second - 1, 0, -1, -1001};
    // The quoted z is a plain letter and must not be taken for milliseconds; "t" adds the zone,
    // which changes with the offset. The empty pattern stands for a bare "%t", expected in ISO
    // form with milliseconds.
    const QString patterns[] = {"yyyy-MM-ddTHH:mm:ss.zzz", "HH:mm:ss", "zzz", "'z'zzz", "t ss.zzz", ""};
    for (const QString &pattern : patterns) {
        // One appender serves all stamps of a pattern; a new one per stamp would have nothing kept
        // from an earlier record to get wrong.
        ConsoleAppender appender;
        appender.setFormat(pattern.isEmpty() ? QStringLiteral("%t") : "%t{" + pattern + "}");
        for (const qint64 stamp : stamps) {
            LogRecord record;
            record.timestamp = stamp;
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(stamp, Qt::LocalTime);
            const QString expected = pattern.isEmpty() ? local.toString(Qt::ISODateWithMs) : local.toString(pattern);
            EXPECT_EQ(appender.formattedString(record), expected) << pattern.toStdString() << " at " << stamp;
        }
    }
    // Shows that the zone really took effect. Without the jump to 03:00 the stamps above would say
    // nothing about a change of offset.
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(second + 1000).time(), QTime(3, 0, 0));
}

TEST_F(LoggerTest, ThreadsGetTheirOwnNumber)
{
    const int mainNumber = Logger::currentThreadNumber();
    // Zero is no thread's number here, so it also tells that the thread did run.
    int other = 0;
    QThread *thread = QThread::create([&] { other = Logger::currentThreadNumber(); });
    thread->start();
    // The wait ends before other is read, so the two threads do not touch it at the same time.
    thread->wait();
    delete thread;
    EXPECT_NE(other, 0);
    EXPECT_NE(other, mainNumber);
    EXPECT_EQ(Logger::currentThreadNumber(), mainNumber);
}

TEST_F(LoggerTest, RotatesBySizeAndKeepsAtMostCountFiles)
{
    const QString path = env->path("logs/vumo-service.log");
    QDir().mkpath(env->path("logs"));
    // Left by an earlier version with the usual umask: closed up as well.
    QFile earlier(path + ".4");
    // With a count of 5 the copies run from .1 to .4, so this is the oldest name the appender
    // uses.
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    ::chmod(QFile::encodeName(earlier.fileName()).constData(), 0644);
    auto *file = new RotateFileAppender(path, 5, 1048576);
    file->setFormat("%m\n");
    Logger::registerAppender(file);

    const QString chunk(1023, QLatin1Char('x')); // 1 KiB with the line feed
    // 1024 records of 1024 bytes fill a file to exactly 1048576 bytes, which is still allowed; the
    // next record rotates. These 6154 records fill six files and put 10 records in a seventh. Of
    // the six full ones four remain as copies and the two oldest are gone.
    for (int i = 0; i < 6 * 1024 + 10; ++i)
        qCInfo(testLogging).noquote() << chunk;
    qCInfo(testLogging) << "last line";

    const QStringList files = QDir(env->path("logs")).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"vumo-service.log", "vumo-service.log.1", "vumo-service.log.2",
                                  "vumo-service.log.3", "vumo-service.log.4"}));
    for (const QString &name : files)
        EXPECT_LE(QFileInfo(env->path("logs/" + name)).size(), 1048576) << name.toStdString();
    // Exactly the limit, not one record less: a rotation comes only when the next record would go
    // past it.
    EXPECT_EQ(QFileInfo(env->path("logs/vumo-service.log.1")).size(), 1048576);
    EXPECT_TRUE(readFile(path).endsWith("last line\n"));
    // What clients sent may be in the log: its owner alone reads it.
    for (const QString &name : files) {
        struct stat info{};
        ASSERT_EQ(::stat(QFile::encodeName(env->path("logs/" + name)).constData(), &info), 0);
        // The mask drops the file type and keeps the special bits along with the permissions, so a
        // stray setuid bit would fail too.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name.toStdString();
    }
}

// Whoever may write the log folder may plant something where a log file or
// one of its copies goes; the file it leads to keeps its bytes and mode.
TEST_F(LoggerTest, PlantedEntriesAreNotFollowed)
{
    struct Case
    {
        const char *name;
        QString entry; // in the log folder
        bool fifo;     // a FIFO with a reader in place of a link to the victim
        bool hardLink;
    };
    // A link moves with the rotation like any other name. One planted as .1 becomes .2 at the
    // first rotation and is removed at the second; one planted as .2 is removed at the first. A
    // link, a second name or a FIFO in place of the log itself makes the open fail, and the
    // records are dropped.
    const Case cases[] = {
        {"link as the log file", "vumo-service.log", false, false},
        {"link as a copy", "vumo-service.log.1", false, false},
        {"link as the oldest copy", "vumo-service.log.2", false, false},
        {"second name of another file as the log file", "vumo-service.log", false, true},
        {"FIFO as the log file", "vumo-service.log", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The place of the case in the array gives each one a folder and a victim of its own, so
        // nothing is left over from the case before.
        const QString logs = env->path(QStringLiteral("logs-%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(logs));
        const QString victim = env->writeFile(QStringLiteral("victim-%1").arg(&c - cases), "root's own\n");
        // Set outright, as the umask may have narrowed the mode at creation; a later 0600 would
        // show that the appender had reached the victim.
        ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0644), 0);
        const QByteArray entry = QFile::encodeName(logs + QLatin1Char('/') + c.entry);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(entry.constData(), 0644), 0);
        else if (c.hardLink)
            ASSERT_EQ(::link(QFile::encodeName(victim).constData(), entry.constData()), 0);
        else
            ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), entry.constData()), 0);

        // Each record is 21 bytes with its line feed: three make 63, and a fourth would pass 64.
        // Eight records therefore rotate twice when the log can be opened, enough to move an entry
        // through both copies.
        auto *file = new RotateFileAppender(logs + "/vumo-service.log", 3, 64);
        file->setFormat("%m\n");
        Logger::registerAppender(file);
        std::atomic<bool> logged{false};
        // Logging runs in a thread of its own, so an open that blocks holds up that thread and not
        // the test, which polls the flag for about ten seconds.
        std::thread writer([&logged] {
            for (int i = 0; i < 8; ++i) // rotates a few times
                qCInfo(testLogging).noquote() << QString(20, QLatin1Char('a' + i));
            logged = true;
        });
        // Opening a FIFO that nobody reads waits for a reader: one comes
        // after a bounded wait, so a stalled appender fails the test.
        for (int i = 0; i < 1000 && !logged; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!logged) {
            ADD_FAILURE() << "logging stalled";
            // A non-blocking open for reading succeeds at once on a FIFO and releases a writer
            // stuck in its own open, so that the join can return.
            const int reader = ::open(entry.constData(), O_RDONLY | O_NONBLOCK);
            // The reader is kept open until the thread is done, as writing to a FIFO that has lost
            // its reader raises SIGPIPE.
            writer.join();
            ::close(reader);
        } else {
            writer.join();
        }
        Logger::removeAllAppenders();

        EXPECT_EQ(readFile(victim), "root's own\n");
        struct stat info{};
        ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        // Whatever the appender did write is a plain file of its own.
        for (const QFileInfo &written : QDir(logs).entryInfoList(QDir::Files | QDir::System)) {
            // The planted entry is not the appender's work. Links are known by their type, while a
            // FIFO or second name still stands under the name it was planted with.
            if (written.isSymLink() || ((c.fifo || c.hardLink) && written.fileName() == c.entry))
                continue;
            // lstat looks at the entry itself; stat would follow a link and report on its target.
            EXPECT_EQ(::lstat(QFile::encodeName(written.filePath()).constData(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode) && info.st_nlink == 1) << written.fileName().toStdString();
            EXPECT_EQ(info.st_mode & 07777, 0600u) << written.fileName().toStdString();
        }
    }
}

TEST(LogValue, EscapesControlCharactersAndCutsLongValues)
{
    struct Case
    {
        const char *name;
        QString value;
        QString expected;
    };
    // A backslash in the value is doubled, so a typed "\n" reads differently from an escaped line
    // break. Line feed, carriage return and tab have short forms; other escaped characters are
    // written in hex, two digits for 0x1b and four for 0x2028.
    const QList<Case> cases = {
        {"plain", "w8crm.getCards", "w8crm.getCards"},
        {"forged line", "x\n[1   ][2024-01-01T00:00:00.000][Info   ] forged", "x\\n[1   ][2024-01-01T00:00:00.000][Info   ] forged"},
        {"carriage return, tab, escape, NUL", QString("a\rb\tc") + QChar(0x1b) + QChar(0) + "d",
         "a\\rb\\tc\\x1b\\x00d"},
        {"backslash stays readable", "a\\n", "a\\\\n"},
        {"umlauts pass", QString::fromUtf8("Müller"), QString::fromUtf8("Müller")},
        {"unicode line separator", QString("a") + QChar(0x2028) + "b", "a\\x2028b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logvalue::text(c.value), c.expected) << c.name;

    const QByteArray body(64 * 1024 * 1024, 'b');
    const QString cut = logvalue::text(body);
    // The default limit is 4096, and the note gives the full size: 64 * 1024 * 1024 = 67108864.
    // Byte arrays are counted in bytes, strings in characters.
    EXPECT_EQ(cut, QString(4096, 'b') + " ... (67108864 bytes)");
    EXPECT_EQ(logvalue::text(QString(10, 'x'), 4), "xxxx ... (10 characters)");
    // A value of exactly the limit is not cut and gets no note.
    EXPECT_EQ(logvalue::text(QByteArray("exact"), 5), "exact");
}

TEST(LogValue, MaskedKeepsPresenceLengthAndShapeNeverTheText)
{
    EXPECT_EQ(logvalue::masked(QString()), "<empty>");
    // Counted in characters: the same name takes seven bytes in UTF-8.
    EXPECT_EQ(logvalue::masked(QString::fromUtf8("Müller")), "<6 characters>");
    const QJsonObject context = QJsonDocument::fromJson(R"({"patient": {"name": [{"family": "Meier", "given": ["Anna"]}],
        "birthDate": "1980-01-15", "active": true, "deceased": null}, "count": 2, "empty": ""})").object();
    // Strings give way to their length at any depth, while keys, numbers, booleans and null stay.
    // The keys come out sorted because QJsonObject keeps them so, whatever their order in the
    // input.
    EXPECT_EQ(logvalue::masked(context),
              R"({"count":2,"empty":"<empty>","patient":{"active":true,"birthDate":"<10 characters>","deceased":null,)"
              R"("name":[{"family":"<5 characters>","given":["<4 characters>"]}]}})");
    // Digits in a string are masked like other text; only a real JSON number is shown.
    EXPECT_EQ(logvalue::masked(QJsonValue(QStringLiteral("756"))), "<3 characters>");
    EXPECT_EQ(logvalue::masked(QJsonArray{1, QStringLiteral("x")}), R"([1,"<1 characters>"])");
}

TEST_F(LoggerTest, DetailsLevelAndMissingDirectory)
{
    auto *file = new RotateFileAppender(env->path("log.txt"), 2, 100);
    file->setFormat("%l %m\n");
    // The level is a lower bound by severity: Debug and Info are held back, and Critical passes
    // although it is not the level named.
    file->setDetailsLevel(QtWarningMsg);
    Logger::registerAppender(file);
    // A log file whose directory does not exist is skipped without harm.
    Logger::registerAppender(new RotateFileAppender(env->path("missing/log.txt"), 2, 100));

    qCDebug(testLogging) << "hidden";
    qCInfo(testLogging) << "hidden too";
    qCCritical(testLogging) << "shown";
    EXPECT_EQ(readFile(env->path("log.txt")), "Critical shown\n");
    // The appender opens the folder but does not create it, so dropping the records leaves no
    // trace on disk.
    EXPECT_FALSE(QFileInfo::exists(env->path("missing")));
}

namespace {

// The lines of a log file written with the format "%m\n".
QStringList linesOf(const QString &path)
{
    QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
    // The line feed at the end leaves an empty last piece: "a\nb\n" splits into "a", "b" and "".
    // An empty or missing file gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A disk that takes its time: records queue up behind it.
class SlowFileAppender : public RotateFileAppender
{
public:
    using RotateFileAppender::RotateFileAppender;

protected:
    void append(const LogRecord &record) override
    {
        // At 200 microseconds a record, 500 records need at least a tenth of a second, far longer
        // than logging them into a queue.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        RotateFileAppender::append(record);
    }
};

// A file appender behind a writer thread, as the service logs.
AsyncAppender *asyncFile(const QString &path, int capacity = AsyncAppender::DefaultCapacity, bool slow = false)
{
    // The limit of 64 MiB is far above what these tests write, so no rotation splits the lines
    // they count.
    auto *file = slow ? new SlowFileAppender(path, 2, 64 * 1024 * 1024) : new RotateFileAppender(path, 2, 64 * 1024 * 1024);
    file->setFormat("%m\n");
    auto *async = new AsyncAppender({file}, capacity);
    Logger::registerAppender(async);
    return async;
}

} // namespace

TEST_F(LoggerTest, BurstFromSeveralThreadsReachesTheFileWholeAndInOrder)
{
    const QString path = env->path("burst.log");
    // A small queue: the threads keep running into a full one and wait.
    asyncFile(path, 16);

    constexpr int threads = 4;
    constexpr int perThread = 2000;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        // The number t is captured by value, as the loop goes on changing it while the threads
        // run.
        workers.emplace_back(QThread::create([t] {
            for (int n = 0; n < perThread; ++n)
                qCInfo(testLogging).noquote() << QStringLiteral("t%1 %2").arg(t).arg(n);
        }));
        workers.back()->start();
    }
    // All threads end before the closing record is logged, which is why it must be the last line
    // of the file.
    for (auto &worker : workers)
        worker->wait();
    qCInfo(testLogging) << "after the burst";
    Logger::removeAllAppenders(); // stops the writer: everything queued is written

    const QStringList lines = linesOf(path);
    ASSERT_EQ(lines.size(), threads * perThread + 1);
    EXPECT_EQ(lines.last(), "after the burst");
    // Holds the number expected next from each thread. Lines of different threads may mix freely,
    // but those of one thread must come without a gap, a repeat or a swap: "t2 17" is right only
    // after "t2 16".
    std::vector<int> next(threads, 0);
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QStringList parts = lines.at(i).mid(1).split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 2) << lines.at(i).toStdString();
        const int t = parts.at(0).toInt();
        ASSERT_TRUE(t >= 0 && t < threads) << lines.at(i).toStdString();
        ASSERT_EQ(parts.at(1).toInt(), next[size_t(t)]++) << "line " << i << " of thread " << t;
    }
}

// Each child logs faster than its slow file takes the lines, and ends while
// most of them still wait in the queue.
TEST_F(LoggerTest, LastLinesBeforeExitFatalOrTerminationAreWritten)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child writes where the parent reads
    const QString exitLog = env->path("exit.log");
    // The appender is made inside the child because a fork copies only the calling thread; a
    // writer thread started by the parent would not exist there. Exit code 3 tells this end from
    // any other.
    EXPECT_EXIT(
        {
            asyncFile(exitLog, AsyncAppender::DefaultCapacity, true);
            for (int n = 0; n < 500; ++n)
                qCInfo(testLogging).noquote() << "line" << n;
            qCWarning(testLogging) << "last before exit";
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    QStringList lines = linesOf(exitLog);
    // 500 numbered lines and the closing one; index 499 is the last of the loop.
    ASSERT_EQ(lines.size(), 501);
    EXPECT_EQ(lines.at(499), "line 499");
    EXPECT_EQ(lines.last(), "last before exit");

    const QString fatalLog = env->path("fatal.log");
    // qFatal logs its message and then aborts, so no exit handler runs; the queue has to be
    // written out before the abort.
    EXPECT_DEATH(
        {
            asyncFile(fatalLog, AsyncAppender::DefaultCapacity, true);
            for (int n = 0; n < 500; ++n)
                qCInfo(testLogging).noquote() << "line" << n;
            qFatal("last words");
        },
        "");
    lines = linesOf(fatalLog);
    ASSERT_EQ(lines.size(), 501);
    EXPECT_EQ(lines.at(499), "line 499");
    EXPECT_EQ(lines.last(), "last words");

    const QString termLog = env->path("terminated.log");
    // After raising the signal the child only waits, so nothing but the signal can end it. It must
    // die of SIGTERM itself: a handler that wrote the queue and then exited with a code would fail
    // the check.
    EXPECT_EXIT(
        {
            AsyncAppender::flushOnTerminationSignals();
            asyncFile(termLog, AsyncAppender::DefaultCapacity, true);
            for (int n = 0; n < 500; ++n)
                qCInfo(testLogging).noquote() << "line" << n;
            qCInfo(testLogging) << "last before the signal";
            std::raise(SIGTERM);
            for (;;)
                pause();
        },
        ::testing::KilledBySignal(SIGTERM), "");
    lines = linesOf(termLog);
    ASSERT_EQ(lines.size(), 501);
    EXPECT_EQ(lines.last(), "last before the signal");
}

// The main thread's own objects and the statics made after the logger's are
// gone by then; the record is still written.
TEST_F(LoggerTest, MessagesAtTheVeryEndOfTheProcessAreWritten)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child writes where the parent reads
    const QString path = env->path("end.log");
    // The last argument is matched against the child's standard error, so the late record is
    // checked on the console here and in the file below.
    EXPECT_EXIT(
        {
            auto *console = new ConsoleAppender;
            console->setFormat("%m\n");
            Logger::registerAppender(console);
            asyncFile(path);
            qCInfo(testLogging) << "from the main thread";
            lateLogger.armed = true;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "logged at the very end");
    EXPECT_EQ(linesOf(path), QStringList({"from the main thread", "logged at the very end"}));
}

// An installed program logs no Debug lines unless the environment asks for
// them; a copy elsewhere (a build tree's, a test's) keeps them.
TEST_F(LoggerTest, DebugOffWhenInstalledUnlessTheEnvironmentAsks)
{
    // Run through a link, as the installed command is.
    QDir().mkpath(env->path("prefix/bin"));
    const QString installed = env->path("prefix/bin/probe");
    ASSERT_TRUE(QFile::link(QStringLiteral(DEBUG_PROBE), installed));

    struct Case
    {
        const char *name;
        QString installedAs;
        QString rules; // QT_LOGGING_RULES; null: unset
        bool debug;
    };
    // The probe logs in "ch.orlaxe.test.probe": the rule for "ch.orlaxe.test.*" covers it, the one
    // for "ch.orlaxe.other" does not and must leave Debug off.
    const Case cases[] = {
        {"installed", installed, QString(), false},
        {"installed, all Debug asked for", installed, "*.debug=true", true},
        {"installed, one area asked for", installed, "ch.orlaxe.test.*.debug=true", true},
        {"installed, another area asked for", installed, "ch.orlaxe.other.debug=true", false},
        {"a copy elsewhere", env->path("elsewhere/bin/probe"), QString(), true},
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Rules inherited from whoever runs the tests would decide the outcome in place of the
        // case's own.
        environment.remove("QT_LOGGING_RULES");
        environment.remove("QT_LOGGING_CONF");
        // No rules file of the user's.
        environment.insert("HOME", env->path("home"));
        environment.insert("XDG_CONFIG_HOME", env->path("home/.config"));
        if (!c.rules.isNull())
            environment.insert("QT_LOGGING_RULES", c.rules);
        QProcess probe;
        probe.setProcessEnvironment(environment);
        // The probe logs to standard error, and readAll below reads standard output; merging the
        // channels brings the lines there.
        probe.setProcessChannelMode(QProcess::MergedChannels);
        // The same program runs in all cases; only its argument, the path it takes itself to be
        // installed as, differs.
        probe.start(installed, {c.installedAs});
        ASSERT_TRUE(probe.waitForFinished(30000)) << c.name;
        const QString output = QString::fromLocal8Bit(probe.readAll());
        EXPECT_EQ(probe.exitCode(), 0) << c.name << "\n" << output.toStdString();
        // The Info line is required in all cases, so a missing Debug line means the level was off
        // and not that output was lost.
        EXPECT_TRUE(output.contains("Info probe info")) << c.name << "\n" << output.toStdString();
        EXPECT_EQ(output.contains("Debug probe detail"), c.debug) << c.name << "\n" << output.toStdString();
    }
}
