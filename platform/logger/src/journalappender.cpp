#include "journalappender.h"

#include "consoleappender.h"
#include "logger.h"

#include <QDateTime>

#include <cstring>

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

// The fields say where the record was logged, not where it was sent from.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace {

// Where libsystemd sends its records; fixed, as in the library.
const char journalSocket[] = "/run/systemd/journal/socket";

int priorityOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return LOG_DEBUG;
    case QtInfoMsg: return LOG_INFO;
    case QtWarningMsg: return LOG_WARNING;
    case QtCriticalMsg: return LOG_CRIT;
    case QtFatalMsg: return LOG_EMERG;
    }
    return LOG_DEBUG;
}

iovec field(const QByteArray &text)
{
    return iovec{const_cast<char *>(text.constData()), size_t(text.size())};
}

} // namespace

JournalAppender::JournalAppender(const QString &identifier, AbstractAppender *fallback)
    : m_identifierField("SYSLOG_IDENTIFIER=" + identifier.toUtf8())
    , m_fallback(fallback)
{
}

JournalAppender::~JournalAppender() = default;

bool JournalAppender::journalRuns()
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, journalSocket, sizeof journalSocket);
    // Refused where the file is there but nothing listens on it.
    const bool reached = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return reached;
}

AbstractAppender *JournalAppender::forStandardError(const QString &identifier, const QString &format)
{
    auto *console = new ConsoleAppender;
    console->setFormat(format);
    // Someone reads the terminal; the journal would take the lines from them.
    if (::isatty(STDERR_FILENO) || !journalRuns())
        return console;
    return new JournalAppender(identifier, console);
}

int JournalAppender::send(const LogRecord &record)
{
    const QByteArray message = "MESSAGE=" + record.message.toUtf8();
    const QByteArray priority = "PRIORITY=" + QByteArray::number(priorityOf(record.type));
    const QByteArray category = "QT_CATEGORY=" + record.category.toUtf8();
    QByteArray file, line, function;
    iovec fields[7] = {field(message), field(priority), field(category), field(m_identifierField)};
    int count = 4;
    if (!record.file.isEmpty()) {
        file = "CODE_FILE=" + record.file.toUtf8();
        fields[count++] = field(file);
    }
    if (record.line > 0) {
        line = "CODE_LINE=" + QByteArray::number(record.line);
        fields[count++] = field(line);
    }
    if (!record.function.isEmpty()) {
        function = "CODE_FUNC=" + record.function.toUtf8();
        fields[count++] = field(function);
    }
    // libsystemd drops a record without error where the socket is gone: no
    // journal runs then, and the look at the socket chose standard error.
    const int result = sd_journal_sendv(fields, count);
    return result < 0 ? -result : 0;
}

LogRecord JournalAppender::ownRecord(QtMsgType type, const QString &message) const
{
    LogRecord record;
    record.timestamp = QDateTime::currentMSecsSinceEpoch();
    record.type = type;
    record.category = QStringLiteral("ch.orlaxe.logger.journal");
    record.message = message;
    record.thread = Logger::currentThreadNumber();
    return record;
}

void JournalAppender::append(const LogRecord &record)
{
    if (m_failing) {
        const qint64 seconds = m_failingSince.elapsed() / 1000;
        const LogRecord back = ownRecord(
            QtInfoMsg, QStringLiteral("The journal takes records again after %1 s: %2 went to standard error meanwhile.")
                           .arg(seconds)
                           .arg(m_fallbackRecords));
        if (send(back) != 0) {
            m_fallback->write(record);
            ++m_fallbackRecords;
            return;
        }
        m_failing = false;
    }
    const int error = send(record);
    if (error == 0)
        return;
    m_failing = true;
    m_failingSince.start();
    m_fallbackRecords = 1;
    m_fallback->write(ownRecord(
        QtWarningMsg,
        QStringLiteral("The journal takes no records (%1): they go to standard error until it takes them again.")
            .arg(qt_error_string(error))));
    m_fallback->write(record);
}
