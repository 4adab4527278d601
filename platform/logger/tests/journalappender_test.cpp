// Records in the journal's own protocol, read from a socket of the test's
// own that a probe program (journalprobe.cpp) takes for the journal's.
#include <testsupport/tempenvironment.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using JournalEntry = QMap<QByteArray, QByteArray>;

// One datagram of the native protocol: "NAME=value\n", or for a value with a
// line break "NAME\n", its size (64 bits, little-endian), the value and "\n".
JournalEntry parseEntry(const QByteArray &datagram)
{
    JournalEntry entry;
    int pos = 0;
    while (pos < datagram.size()) {
        const int end = datagram.indexOf('\n', pos);
        if (end < 0)
            break;
        const QByteArray line = datagram.mid(pos, end - pos);
        const int equals = line.indexOf('=');
        if (equals >= 0) {
            entry.insert(line.left(equals), line.mid(equals + 1));
            pos = end + 1;
        } else {
            if (end + 9 > datagram.size())
                break;
            const auto size = int(qFromLittleEndian<quint64>(datagram.constData() + end + 1));
            entry.insert(line, datagram.mid(end + 9, size));
            pos = end + 9 + size + 1;
        }
    }
    return entry;
}

QList<QByteArray> messagesOf(const QList<JournalEntry> &entries)
{
    QList<QByteArray> messages;
    for (const JournalEntry &entry : entries)
        messages.append(entry.value("MESSAGE").left(80));
    return messages;
}

void readAllInto(int fd, QByteArray *text)
{
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text->append(buffer, int(n));
}

class JournalAppenderTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        folder = env->path("journal");
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    void TearDown() override
    {
        if (probe.state() != QProcess::NotRunning) {
            probe.kill();
            probe.waitForFinished();
        }
        closeJournal();
        if (terminal >= 0)
            ::close(terminal);
        TempDirTest::TearDown();
    }

    QString socketPath() const { return folder + QStringLiteral("/socket"); }

    // A journal that takes records: a datagram socket the probe takes for
    // the journal's.
    void openJournal()
    {
        QFile::remove(socketPath());
        journal = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(journal, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath());
        ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(journal, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << std::strerror(errno);
    }

    // The socket's file stays: a journal that no longer listens.
    void closeJournal()
    {
        if (journal >= 0)
            ::close(journal);
        journal = -1;
    }

    // Standard error a terminal, read at its other end.
    QString openTerminal()
    {
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
            return QString();
        ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
        return QString::fromLocal8Bit(::ptsname(terminal));
    }

    void start(const QStringList &steps, const QString &terminalPath = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_LOGGING_RULES");
        environment.remove("QT_LOGGING_CONF");
        probe.setProcessEnvironment(environment);
        QStringList arguments{socketPath()};
        if (!terminalPath.isEmpty())
            arguments << QStringLiteral("--stderr") << terminalPath;
        probe.start(QStringLiteral(JOURNAL_PROBE), arguments + steps);
        ASSERT_TRUE(probe.waitForStarted());
    }

    // Takes in what arrived until `done` holds or the probe has ended.
    bool pumpUntil(const std::function<bool()> &done)
    {
        // Only against a hang: the probe's lines come at once.
        const QDeadlineTimer hang(60000);
        for (;;) {
            collect();
            if (done())
                return true;
            if (probe.state() == QProcess::NotRunning || hang.hasExpired())
                return false;
            probe.waitForFinished(10);
        }
    }

    // Runs the probe to its end.
    void finish()
    {
        pumpUntil([] { return false; });
        collect();
    }

    void collect()
    {
        while (journal >= 0 && reading) {
            const QByteArray datagram = receive();
            if (datagram.isNull())
                break;
            entries.append(parseEntry(datagram));
        }
        errors += probe.readAllStandardError();
        output += probe.readAllStandardOutput();
        if (terminal >= 0)
            readAllInto(terminal, &terminalText);
    }

    // One datagram, or for one that carries a file, the file's content; null
    // when none waits.
    QByteArray receive()
    {
        static char buffer[65536];
        iovec data{buffer, sizeof buffer};
        union {
            cmsghdr header;
            char space[CMSG_SPACE(sizeof(int))];
        } control{};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.space;
        message.msg_controllen = sizeof control.space;
        const ssize_t n = ::recvmsg(journal, &message, MSG_CMSG_CLOEXEC);
        if (n < 0)
            return QByteArray();
        const cmsghdr *rights = CMSG_FIRSTHDR(&message);
        if (!rights || rights->cmsg_type != SCM_RIGHTS)
            return QByteArray(buffer, int(n));
        int file = -1;
        std::memcpy(&file, CMSG_DATA(rights), sizeof file);
        // Only a file the sender can no longer change, and nothing beside it.
        const int seals = ::fcntl(file, F_GET_SEALS);
        QByteArray content;
        if (n == 0 && (seals & (F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW)) == (F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW)) {
            ::lseek(file, 0, SEEK_SET);
            readAllInto(file, &content);
        }
        ::close(file);
        return content.isNull() ? QByteArray("") : content;
    }

    QString folder;
    int journal = -1;
    int terminal = -1;
    QProcess probe;
    QList<JournalEntry> entries;
    QByteArray errors;
    QByteArray output;
    QByteArray terminalText;
    // Off: a journal that reads nothing, its queue left to fill.
    bool reading = true;
};

} // namespace

TEST_F(JournalAppenderTest, EachLevelReachesTheJournalWithItsPriorityAndNothingReachesStandardError)
{
    openJournal();
    start({"debug", "info", "lines", "big", "warning", "critical", "fatal"});
    finish();
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << "the fatal record ends the program";

    struct Row
    {
        QByteArray message;
        QByteArray priority;
        QByteArray category;
    };
    const Row rows[] = {
        {"debug 0", "7", "ch.orlaxe.test.journalprobe"},
        {"info 1", "6", "ch.orlaxe.test.journalprobe"},
        // A line break: the value's size tells where it ends.
        {"lines 2\nsecond line", "6", "ch.orlaxe.test.journalprobe"},
        // More than a datagram takes: a sealed file carries it.
        {QByteArray(300000, 'x') + "big 3", "6", "ch.orlaxe.test.journalprobe"},
        {"warning 4", "4", "ch.orlaxe.test.journalprobe"},
        {"critical 5", "2", "ch.orlaxe.test.journalprobe"},
        // Alert, not emergency: the journal sends emergencies to every terminal.
        {"fatal 6", "1", "default"},
    };
    ASSERT_EQ(entries.size(), int(std::size(rows))) << messagesOf(entries).join(" | ").constData();
    for (size_t n = 0; n < std::size(rows); ++n) {
        const Row &row = rows[n];
        const JournalEntry &entry = entries.at(int(n));
        const QByteArray shown = row.message.right(40);
        EXPECT_TRUE(entry.value("MESSAGE") == row.message) << entry.value("MESSAGE").right(40).constData();
        EXPECT_EQ(entry.value("PRIORITY"), row.priority) << shown.constData();
        EXPECT_EQ(entry.value("QT_CATEGORY"), row.category) << shown.constData();
        EXPECT_EQ(entry.value("SYSLOG_IDENTIFIER"), "journal-probe") << shown.constData();
        // Where it was logged, not where it was sent from.
        EXPECT_TRUE(entry.value("CODE_FILE").endsWith("journalprobe.cpp")) << entry.value("CODE_FILE").constData();
        EXPECT_GT(entry.value("CODE_LINE").toInt(), 0) << shown.constData();
        EXPECT_FALSE(entry.value("CODE_FUNC").isEmpty()) << shown.constData();
    }
    // Once in the journal: standard error may be read into it too.
    EXPECT_TRUE(errors.isEmpty()) << errors.left(2000).constData();
}

TEST_F(JournalAppenderTest, StandardErrorInATerminalOrWhereNoJournalTakesRecords)
{
    enum Journal { Listening, NoSocket, NoOneListens };
    struct Case
    {
        const char *name;
        Journal journal;
        bool terminal;
    };
    const Case cases[] = {
        {"a terminal, with a journal", Listening, true},
        {"no journal's socket", NoSocket, false},
        {"a socket no one listens on", NoOneListens, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        entries.clear();
        errors.clear();
        terminalText.clear();
        closeJournal();
        QFile::remove(socketPath());
        if (c.journal != NoSocket)
            openJournal();
        if (c.journal == NoOneListens)
            closeJournal();
        QString terminalPath;
        if (c.terminal) {
            terminalPath = openTerminal();
            ASSERT_FALSE(terminalPath.isEmpty());
        }
        start({"info", "warning"}, terminalPath);
        finish();
        EXPECT_EQ(probe.exitCode(), 0);

        // A terminal shows each line break as \r\n.
        const QByteArray shown = QByteArray(c.terminal ? terminalText : errors).replace('\r', "");
        EXPECT_EQ(shown, "Info info 0\nWarning warning 1\n");
        EXPECT_TRUE(entries.isEmpty()) << messagesOf(entries).join(" | ").constData();
        if (terminal >= 0)
            ::close(terminal);
        terminal = -1;
    }
}

// What the journal does not take goes to standard error, said once when it
// starts; when the journal takes records again, it says so first.
TEST_F(JournalAppenderTest, RecordsTheJournalDoesNotTakeGoToStandardErrorUntilItTakesThemAgain)
{
    openJournal();
    start({"info", "wait", "info", "warning", "wait", "info"});
    ASSERT_TRUE(pumpUntil([this] { return !entries.isEmpty(); }));
    ASSERT_EQ(entries.first().value("MESSAGE"), "info 0");

    // The socket's file stays, with no one listening.
    closeJournal();
    probe.write("\n");
    ASSERT_TRUE(pumpUntil([this] { return errors.contains("warning 3\n"); })) << errors.constData();

    openJournal();
    probe.write("\n");
    finish();
    EXPECT_EQ(probe.exitCode(), 0);

    const QList<QByteArray> lines = errors.split('\n');
    ASSERT_EQ(lines.size(), 4) << errors.constData();
    EXPECT_TRUE(QRegularExpression(R"(^Warning The journal takes no records \(.+\): they go to standard error until it takes them again\.$)")
                    .match(QString::fromUtf8(lines.at(0)))
                    .hasMatch())
        << lines.at(0).constData();
    EXPECT_EQ(lines.at(1), "Info info 2");
    EXPECT_EQ(lines.at(2), "Warning warning 3");

    ASSERT_EQ(entries.size(), 3) << messagesOf(entries).join(" | ").constData();
    EXPECT_TRUE(QRegularExpression(R"(^The journal takes records again after \d+ s: 2 went to standard error meanwhile\.$)")
                    .match(QString::fromUtf8(entries.at(1).value("MESSAGE")))
                    .hasMatch())
        << entries.at(1).value("MESSAGE").constData();
    EXPECT_EQ(entries.at(1).value("PRIORITY"), "6");
    EXPECT_EQ(entries.at(2).value("MESSAGE"), "info 5");
}

// A journal that reads nothing holds up no thread that logs: while its queue
// is full the records go to standard error, said once, and the thread goes
// on with its other work (a timer of its own fires between the records);
// once the journal reads again, it is told how many went elsewhere.
TEST_F(JournalAppenderTest, AJournalThatReadsNothingHoldsUpNoThread)
{
    openJournal();
    reading = false;
    start({"flood", "wait", "info"});
    const QRegularExpression flooded(QStringLiteral("^flood (\\d+) records$"), QRegularExpression::MultilineOption);
    ASSERT_TRUE(pumpUntil([&] { return flooded.match(QString::fromUtf8(output)).hasMatch(); }))
        << "the probe was held up: " << errors.right(500).constData();
    const int records = flooded.match(QString::fromUtf8(output)).captured(1).toInt();
    ASSERT_GE(records, 2000);

    // The journal takes what its queue held, the rest went to standard error.
    reading = true;
    collect();
    QList<QByteArray> lines = errors.split('\n');
    ASSERT_EQ(lines.takeLast(), QByteArray());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(),
              "Warning The journal takes no records (it reads none and its queue is full): they go to standard error "
              "until it takes them again.");
    const int queued = entries.size();
    ASSERT_EQ(queued + lines.size() - 1, records) << queued << " in the journal";
    const QRegularExpression record(QStringLiteral("^flood (\\d+) tick (\\d+)$"));
    QList<int> ticks;
    for (int n = 0; n < records; ++n) {
        const QString text = n < queued ? QString::fromUtf8(entries.at(n).value("MESSAGE"))
                                        : QString::fromUtf8(lines.at(n - queued + 1)).remove(0, 5); // "Info "
        const QRegularExpressionMatch match = record.match(text);
        ASSERT_TRUE(match.hasMatch() && match.captured(1).toInt() == n) << n << ": " << text.toStdString();
        ticks << match.captured(2).toInt();
    }
    EXPECT_EQ(ticks.first(), 0);
    EXPECT_GE(ticks.last(), 1) << "the thread's timer never fired while it logged";

    probe.write("\n");
    finish();
    EXPECT_EQ(probe.exitCode(), 0);
    ASSERT_EQ(entries.size(), queued + 2) << messagesOf(entries.mid(queued)).join(" | ").constData();
    const QString back = QString::fromUtf8(entries.at(queued).value("MESSAGE"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^The journal takes records again after \\d+ s: %1 went to standard "
                                                  "error meanwhile\\.$")
                                       .arg(records - queued))
                    .match(back)
                    .hasMatch())
        << back.toStdString();
    EXPECT_EQ(entries.at(queued + 1).value("MESSAGE"), "info 2");
    EXPECT_EQ(errors.count("The journal takes no records"), 1);
}
