// Records in the journal's own protocol, read from a socket of the test's
// own where a probe program (journalprobe.cpp) finds the journal's socket.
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
        messages.append(entry.value("MESSAGE"));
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

    // A journal that takes records: a datagram socket at the place of the
    // journal's own.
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
        QStringList arguments{folder};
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

    // Runs the probe to its end; false where it could not make its namespace.
    bool finish()
    {
        pumpUntil([] { return false; });
        collect();
        return !(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 77);
    }

    void collect()
    {
        char buffer[65536];
        ssize_t n;
        while (journal >= 0 && (n = ::recv(journal, buffer, sizeof buffer, 0)) > 0)
            entries.append(parseEntry(QByteArray(buffer, int(n))));
        errors += probe.readAllStandardError();
        if (terminal >= 0)
            readAllInto(terminal, &terminalText);
    }

    QString folder;
    int journal = -1;
    int terminal = -1;
    QProcess probe;
    QList<JournalEntry> entries;
    QByteArray errors;
    QByteArray terminalText;
};

#define SKIP_WITHOUT_NAMESPACE(finished)                                                                               \
    if (!(finished))                                                                                                   \
    GTEST_SKIP() << "a mount namespace needs root"

} // namespace

TEST_F(JournalAppenderTest, EachLevelReachesTheJournalWithItsPriorityAndNothingReachesStandardError)
{
    openJournal();
    start({"debug", "info", "warning", "critical", "fatal"});
    SKIP_WITHOUT_NAMESPACE(finish());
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
        {"warning 2", "4", "ch.orlaxe.test.journalprobe"},
        {"critical 3", "2", "ch.orlaxe.test.journalprobe"},
        {"fatal 4", "0", "default"},
    };
    ASSERT_EQ(entries.size(), int(std::size(rows))) << messagesOf(entries).join(" | ").constData();
    for (size_t n = 0; n < std::size(rows); ++n) {
        const Row &row = rows[n];
        const JournalEntry &entry = entries.at(int(n));
        EXPECT_EQ(entry.value("MESSAGE"), row.message);
        EXPECT_EQ(entry.value("PRIORITY"), row.priority) << row.message.constData();
        EXPECT_EQ(entry.value("QT_CATEGORY"), row.category) << row.message.constData();
        EXPECT_EQ(entry.value("SYSLOG_IDENTIFIER"), "journal-probe") << row.message.constData();
        // Where it was logged, not where it was sent from.
        EXPECT_TRUE(entry.value("CODE_FILE").endsWith("journalprobe.cpp")) << entry.value("CODE_FILE").constData();
        EXPECT_GT(entry.value("CODE_LINE").toInt(), 0) << row.message.constData();
        EXPECT_FALSE(entry.value("CODE_FUNC").isEmpty()) << row.message.constData();
        // Once in the journal: standard error may be read into it too.
        EXPECT_FALSE(errors.contains(row.message)) << errors.constData();
    }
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
        SKIP_WITHOUT_NAMESPACE(finish());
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
    const bool first = pumpUntil([this] { return !entries.isEmpty(); });
    SKIP_WITHOUT_NAMESPACE(first || finish());
    ASSERT_TRUE(first);
    ASSERT_EQ(entries.first().value("MESSAGE"), "info 0");

    // The socket's file stays, with no one listening.
    closeJournal();
    probe.write("\n");
    ASSERT_TRUE(pumpUntil([this] { return errors.contains("warning 3\n"); })) << errors.constData();

    openJournal();
    probe.write("\n");
    ASSERT_TRUE(finish());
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
