#include "etchostsfix.h"

#include <orlaxe/system/servicehost.h>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(etcHostsFixLogging, "ch.orlaxe.vumo-service.etchostsfix")

namespace {

const QString hostname = orlaxe::system::serviceHostAlias();
const QHostAddress ip(QStringLiteral("127.0.0.1"));

using Notes = QList<EtcHostsFix::Note>;

void note(Notes *notes, QtMsgType type, const QString &text)
{
    notes->append({type, text});
}

void log(const Notes &notes)
{
    for (const EtcHostsFix::Note &line : notes) {
        switch (line.type) {
        case QtDebugMsg:
            qCDebug(etcHostsFixLogging).noquote() << line.text;
            break;
        case QtInfoMsg:
            qCInfo(etcHostsFixLogging).noquote() << line.text;
            break;
        case QtWarningMsg:
            qCWarning(etcHostsFixLogging).noquote() << line.text;
            break;
        case QtCriticalMsg:
        case QtFatalMsg:
            qCCritical(etcHostsFixLogging).noquote() << line.text;
            break;
        }
    }
}

QString cannotWrite(const QString &path, int error)
{
    return QStringLiteral("Unable to open etc/hosts for write. %1 %2").arg(path, qt_error_string(error));
}

const QFileDevice::Permissions writeBits =
    QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther;

// The file's own mode bits. Qt's "user" bits tell what the current user may
// do (everything, for root), not what the file says, so they are left out.
QFileDevice::Permissions modeBits(const QString &path)
{
    const QFileDevice::Permissions userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    return QFile::permissions(path) & ~userBits;
}

bool writeAll(int fd, const QByteArray &content)
{
    const char *data = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

enum class Replaced { Yes, No, NotReplaceable };

// Replaces the file's content in one step: a complete new file in the same
// folder is renamed over it, so readers never see a truncated hosts file. The
// new file gets the old one's owner, group and mode before the rename.
// NotReplaceable: the file is a mount point (a container's bind-mounted
// /etc/hosts), so only an in-place rewrite can change it.
Replaced replaceAtomically(const QString &path, const QByteArray &content, Notes *notes)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat original {};
    if (::stat(target.constData(), &original) != 0)
        return Replaced::No;
    QByteArray temporary = QFile::encodeName(QFileInfo(path).absolutePath() + QStringLiteral("/.hosts.XXXXXX"));
    const int fd = ::mkstemp(temporary.data()); // 0600 until it is complete
    if (fd < 0) {
        note(notes, QtWarningMsg, cannotWrite(path, errno));
        return Replaced::No;
    }
    bool ok = writeAll(fd, content) && ::fchown(fd, original.st_uid, original.st_gid) == 0
        && ::fchmod(fd, original.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        note(notes, QtWarningMsg, cannotWrite(path, errno));
        ::unlink(temporary.constData());
        return Replaced::No;
    }
    if (::rename(temporary.constData(), target.constData()) == 0)
        return Replaced::Yes;
    const int error = errno;
    ::unlink(temporary.constData());
    if (error == EBUSY || error == EXDEV)
        return Replaced::NotReplaceable;
    note(notes, QtWarningMsg, cannotWrite(path, error));
    return Replaced::No;
}

// For a hosts file that cannot be replaced (a mount point): rewrite it in place,
// putting the kept original back if the write does not complete.
bool rewriteInPlace(const QString &path, const QByteArray &content, const QByteArray &original,
                    QFileDevice::Permissions permissions, Notes *notes)
{
    const bool widen = !(permissions & QFileDevice::WriteOwner);
    if (widen && !QFile::setPermissions(path, permissions | QFileDevice::WriteOwner)) {
        note(notes, QtWarningMsg, QStringLiteral("Unable to allow write access on etc/hosts. ") + path);
        return false;
    }
    bool ok = false;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            note(notes, QtWarningMsg, QStringLiteral("Unable to open etc/hosts for write. ") + path);
        } else {
            ok = file.write(content) == content.size() && file.flush();
            if (!ok) {
                file.resize(0);
                file.seek(0);
                file.write(original);
            }
        }
    }
    if (widen && !QFile::setPermissions(path, permissions))
        note(notes, QtCriticalMsg, QStringLiteral("Hosts file permissions could not be rolled back."));
    return ok;
}

bool readHosts(const QString &path, QByteArray *content, Notes *notes)
{
    // Read as bytes: the lines go back exactly as they were, whatever their
    // encoding and line ends.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        note(notes, QtWarningMsg, QStringLiteral("Unable to open etc/hosts for read. ") + path);
        return false;
    }
    *content = file.readAll();
    return true;
}

// True when a line maps the alias to 127.0.0.1; kept gets every line but
// those that map the alias elsewhere, each as it was read. What it finds is
// news only where the file is to change (or, for a check, is wrong): Info
// then, Debug when the alias is mapped already and nothing changes.
bool scan(const QByteArray &original, QList<QByteArray> *kept, Notes *notes, bool repairing)
{
    bool found = false;
    QList<QHostAddress> elsewhere;
    QList<QByteArray> read = original.split('\n');
    if (read.last().isEmpty())
        read.removeLast(); // what follows the last line feed, or an empty file
    for (const QByteArray &line : qAsConst(read)) {
        const int comment = line.indexOf('#');
        const QStringList fields =
            QString::fromLatin1(comment < 0 ? line : line.left(comment)).simplified().split(QLatin1Char(' '));
        if (fields.size() == 2) {
            const QHostAddress address(fields.at(0));
            const QString &name = fields.at(1);
            if (!address.isNull() && !name.isEmpty() && name == hostname) {
                if (address == ip) {
                    found = true;
                } else {
                    elsewhere << address;
                    continue;
                }
            }
        }
        *kept << line;
    }
    const auto pointing = [](const QHostAddress &address) {
        return QStringLiteral("Hostname %1 is pointing to %2").arg(hostname, address.toString());
    };
    if (found)
        note(notes, QtDebugMsg, pointing(ip));
    for (const QHostAddress &address : qAsConst(elsewhere))
        note(notes, found ? QtDebugMsg : QtInfoMsg, pointing(address));
    if (!found && !elsewhere.isEmpty() && repairing)
        note(notes, QtDebugMsg, QStringLiteral("We'll correct that."));
    return found;
}

} // namespace

QString EtcHostsFix::hostsFilePath()
{
    const QString configured = qEnvironmentVariable("OX_HOSTS_FILE");
    if (!configured.isEmpty())
        return configured;
    return QString::fromLatin1(systemHostsFile);
}

bool EtcHostsFix::check()
{
    const QString path = hostsFilePath();
    Notes notes;
    note(&notes, QtDebugMsg, QStringLiteral("Searching for hostname: ") + hostname);
    QByteArray original;
    QList<QByteArray> lines;
    bool mapped = false;
    if (readHosts(path, &original, &notes)) {
        mapped = scan(original, &lines, &notes, false);
        if (!mapped)
            note(&notes, QtWarningMsg,
                 QStringLiteral("Hostname %1 is not mapped to %2 in %3 - the service's start-up step adds it when "
                                "the service restarts.")
                     .arg(hostname, ip.toString(), path));
    }
    log(notes);
    return mapped;
}

bool EtcHostsFix::perform()
{
    return perform(hostsFilePath());
}

bool EtcHostsFix::perform(const QString &hostsFile)
{
    const Outcome outcome = repair(hostsFile);
    log(outcome.notes);
    return outcome.mapped;
}

EtcHostsFix::Outcome EtcHostsFix::repair(const QString &hostsFile)
{
    Outcome outcome;
    Notes *notes = &outcome.notes;
    // A symbolic link stays one: its target is what gets replaced.
    const QFileInfo info(hostsFile);
    const QString resolved = info.canonicalFilePath();
    const QString path = info.isSymLink() && !resolved.isEmpty() ? resolved : info.filePath();
    note(notes, QtDebugMsg, QStringLiteral("Searching for hostname: ") + hostname);

    const QFileDevice::Permissions permissions = modeBits(path);
    if (!(permissions & writeBits))
        note(notes, QtDebugMsg, QStringLiteral("Hosts file is read-only."));

    QByteArray original;
    if (!readHosts(path, &original, notes))
        return outcome;
    QList<QByteArray> lines;
    if (scan(original, &lines, notes, true)) {
        outcome.mapped = true;
        return outcome;
    }

    // A change to a system file: kept in the journal, Debug or not.
    note(notes, QtInfoMsg, QStringLiteral("Adding hostname %1  pointing to %2").arg(hostname, ip.toString()));
    lines << QStringLiteral("%1 %2").arg(ip.toString(), hostname).toLatin1();

    QByteArray content;
    for (const QByteArray &line : qAsConst(lines))
        content += line + '\n';

    switch (replaceAtomically(path, content, notes)) {
    case Replaced::Yes:
        outcome.mapped = true;
        break;
    case Replaced::No:
        break;
    case Replaced::NotReplaceable:
        outcome.mapped = rewriteInPlace(path, content, original, permissions, notes);
        break;
    }
    return outcome;
}
