/*
 * Turns each record into one datagram of the journal's native protocol and sends it without
 * waiting. append() calls send(), which passes an entry too large for a datagram on to
 * sendInMemoryFile(); both return 0 or an errno value. A nonzero result makes append() switch to
 * the fallback appender and remember this in m_failing, until the journal takes a notice again.
 * The static functions decide beforehand whether a program uses the journal at all.
 */
#include "journalappender.h"

#include "consoleappender.h"
#include "logger.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// False where the path does not fit a socket address.
bool socketAddress(const QByteArray &path, sockaddr_un *address)
{
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    // A path that fills sun_path exactly is refused too, so the zeroed structure always leaves a
    // terminating zero after it.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}

// One field of the journal's native protocol: "NAME=value\n", or, for a
// value with a line break in it, "NAME\n", the value's size as 64 bits
// little-endian, the value and "\n".
void addField(QByteArray *entry, const char *name, const QByteArray &value)
{
    entry->append(name);
    if (!value.contains('\n')) {
        entry->append('=');
        entry->append(value);
        entry->append('\n');
        return;
    }
    // The value "a\nb" for MESSAGE gives "MESSAGE\n", the bytes 03 00 00 00 00 00 00 00, then
    // "a\nb" and "\n". The size counts the value alone, without the closing line break.
    entry->append('\n');
    char size[8];
    qToLittleEndian<quint64>(quint64(value.size()), size);
    entry->append(size, sizeof size);
    entry->append(value);
    entry->append('\n');
}

// Why the journal took no record, in a reader's words.
QString reason(int error)
{
    if (error == EAGAIN || error == EWOULDBLOCK)
        return QStringLiteral("it reads none and its queue is full");
    return qt_error_string(error);
}

} // namespace

QString JournalAppender::defaultSocket()
{
    return QStringLiteral("/run/systemd/journal/socket");
}

// The socket is never connected: every send names the address, so a journal that starts later or
// restarts is reached without reopening anything. If socket() fails, m_fd stays negative, send()
// returns EBADF and the records go to the fallback.
JournalAppender::JournalAppender(const QString &identifier, AbstractAppender *fallback, const QString &socket)
    : m_identifier(identifier.toUtf8())
    , m_socket(QFile::encodeName(socket))
    , m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    , m_fallback(fallback)
{
}

JournalAppender::~JournalAppender()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool JournalAppender::journalRuns(const QString &socket)
{
    sockaddr_un address;
    if (!socketAddress(QFile::encodeName(socket), &address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Refused where the file is there but nothing listens on it.
    const bool reached = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return reached;
}

AbstractAppender *JournalAppender::forStandardError(const QString &identifier, const QString &format,
                                                    const QString &socket)
{
    auto *console = new ConsoleAppender;
    console->setFormat(format);
    // Someone reads the terminal; the journal would take the lines from them.
    if (::isatty(STDERR_FILENO) || !journalRuns(socket))
        return console;
    // The console appender becomes the fallback, so it now belongs to the journal appender and
    // keeps the format set above.
    return new JournalAppender(identifier, console, socket);
}

int JournalAppender::send(const LogRecord &record)
{
    QByteArray entry;
    entry.reserve(record.message.size() + record.category.size() + record.file.size() + record.function.size() + 128);
    addField(&entry, "MESSAGE", record.message.toUtf8());
    addField(&entry, "PRIORITY", QByteArray::number(Logger::journalPriority(record.type)));
    addField(&entry, "QT_CATEGORY", record.category.toUtf8());
    addField(&entry, "SYSLOG_IDENTIFIER", m_identifier);
    if (!record.file.isEmpty())
        addField(&entry, "CODE_FILE", record.file.toUtf8());
    if (record.line > 0)
        addField(&entry, "CODE_LINE", QByteArray::number(record.line));
    if (!record.function.isEmpty())
        addField(&entry, "CODE_FUNC", record.function.toUtf8());

    sockaddr_un address;
    // sendInMemoryFile() relies on this check: it runs only after it has passed, and so does not
    // test the address again.
    if (m_fd < 0 || !socketAddress(m_socket, &address))
        return m_fd < 0 ? EBADF : ENAMETOOLONG;
    // Never waits: a journal that reads nothing leaves its queue full, and
    // the record goes elsewhere.
    for (;;) {
        if (::sendto(m_fd, entry.constData(), size_t(entry.size()), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&address), sizeof address)
            >= 0)
            return 0;
        // A signal that interrupts the call has sent nothing, so the same entry is tried again;
        // any other error ends the loop.
        if (errno != EINTR)
            break;
    }
    const int error = errno;
    // Larger than a datagram may be: the journal reads it from a sealed file.
    if (error == EMSGSIZE || error == ENOBUFS)
        return sendInMemoryFile(entry);
    return error;
}

// Writes the entry to an anonymous memory file, seals it and sends only its descriptor to the
// journal. Returns 0 or the error, and closes the descriptor on every path.
int JournalAppender::sendInMemoryFile(const QByteArray &entry)
{
    const int file = ::memfd_create("journal-record", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file < 0)
        return errno;
    const char *data = entry.constData();
    qint64 left = entry.size();
    while (left > 0) {
        const ssize_t written = ::write(file, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // The error is read before close(), which may change errno. A write of zero bytes sets
            // no errno, so EIO stands in for it, and leaving here keeps the loop from spinning.
            const int error = written < 0 ? errno : EIO;
            ::close(file);
            return error;
        }
        data += written;
        left -= written;
    }
    // Sealing must follow the last write, since F_SEAL_WRITE forbids any more. After it neither
    // size nor content can change while the journal reads, and F_SEAL_SEAL fixes the set of seals
    // itself.
    if (::fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        const int error = errno;
        ::close(file);
        return error;
    }
    sockaddr_un address;
    socketAddress(m_socket, &address);
    // The union gives the byte buffer the alignment a cmsghdr needs; CMSG_SPACE counts the padding
    // for one descriptor.
    union {
        cmsghdr header;
        char space[CMSG_SPACE(sizeof(int))];
    } control{};
    // Zeroed, so there is no data part: the datagram carries the descriptor and nothing else.
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    message.msg_control = control.space;
    message.msg_controllen = sizeof control.space;
    cmsghdr *rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &file, sizeof file);
    int error = 0;
    // A message that was sent holds its own reference to the file, so closing the descriptor
    // afterwards does not take it from the journal.
    while (::sendmsg(m_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    ::close(file);
    return error;
}

// Builds a record by hand for send() or the fallback. Logging through Qt here would lead back into
// the message handler while an appender is still writing.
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
    // During an outage every new record first tries to send the notice, which so doubles as the
    // probe. While it is refused, the record goes to the fallback and is counted, without a second
    // warning.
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
        // The record itself is still to be sent. Should the journal refuse it after taking the
        // notice, a new outage starts below with a fresh timer and count.
        m_failing = false;
    }
    const int error = send(record);
    if (error == 0)
        return;
    m_failing = true;
    m_failingSince.start();
    // Counts the record that starts the outage, not the warning before it: if two more follow it
    // to the fallback, the notice says 3.
    m_fallbackRecords = 1;
    m_fallback->write(ownRecord(
        QtWarningMsg,
        QStringLiteral("The journal takes no records (%1): they go to standard error until it takes them again.")
            .arg(reason(error))));
    m_fallback->write(record);
}
