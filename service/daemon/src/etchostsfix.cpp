#include "etchostsfix.h"

#include <orlaxe/system/servicehost.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(etcHostsFixLogging, "ch.orlaxe.vumo-service.etchostsfix")

namespace {

const QString hostname = orlaxe::system::serviceHostAlias();
const QHostAddress ip(QStringLiteral("127.0.0.1"));

const QFileDevice::Permissions writeBits =
    QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther;

// The file's own mode bits. Qt's "user" bits tell what the current user may
// do (everything, for root), not what the file says, so they are left out.
QFileDevice::Permissions modeBits(const QString &path)
{
    const QFileDevice::Permissions userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    return QFile::permissions(path) & ~userBits;
}

// Replaces the file's content in one step: a complete new file beside it is
// renamed over it, so readers never see a truncated hosts file. The new file
// keeps the old one's owner, group and permission bits.
bool replaceAtomically(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    struct stat original {};
    if (::stat(QFile::encodeName(path).constData(), &original) != 0)
        return false;
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size())
        return false;
    // Owned as before, or not replaced at all (the in-place rewrite keeps it).
    if (!file.flush() || ::fchown(file.handle(), original.st_uid, original.st_gid) != 0)
        return false;
    // Tighten before the rename, so the new file is never more open than the old.
    if (!file.setPermissions(permissions))
        return false;
    return file.commit();
}

// For a hosts file that cannot be replaced (a mount point): rewrite it in place,
// putting the kept original back if the write does not complete.
bool rewriteInPlace(const QString &path, const QByteArray &content, const QByteArray &original,
                    QFileDevice::Permissions permissions)
{
    const bool widen = !(permissions & QFileDevice::WriteOwner);
    if (widen && !QFile::setPermissions(path, permissions | QFileDevice::WriteOwner)) {
        qCWarning(etcHostsFixLogging).noquote() << "Unable to allow write access on etc/hosts." << path;
        return false;
    }
    bool ok = false;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qCWarning(etcHostsFixLogging).noquote() << "Unable to open etc/hosts for write." << path;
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
        qCritical() << "Hosts file permissions could not be rolled back.";
    return ok;
}

} // namespace

QString EtcHostsFix::hostsFilePath()
{
    const QString configured = qEnvironmentVariable("OX_HOSTS_FILE");
    if (!configured.isEmpty())
        return configured;
    return QDir(QStringLiteral("/etc/")).absoluteFilePath(QStringLiteral("hosts"));
}

bool EtcHostsFix::perform()
{
    const QString path = hostsFilePath();
    qCDebug(etcHostsFixLogging).noquote() << "Searching for hostname:" << hostname;

    const QFileDevice::Permissions permissions = modeBits(path);
    if (!(permissions & writeBits))
        qCDebug(etcHostsFixLogging) << "Hosts file is read-only.";

    // Read as bytes: the lines go back exactly as they were, whatever their
    // encoding and line ends.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(etcHostsFixLogging).noquote() << "Unable to open etc/hosts for read." << path;
        return false;
    }
    const QByteArray original = file.readAll();
    file.close();

    QList<QByteArray> lines;
    bool found = false;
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
                    qCInfo(etcHostsFixLogging).noquote() << "Hostname" << hostname << "is pointing to" << ip.toString();
                    found = true;
                } else {
                    qCInfo(etcHostsFixLogging).noquote() << "Hostname" << hostname << "is pointing to" << address.toString();
                    qCDebug(etcHostsFixLogging) << "We'll correct that.";
                    continue;
                }
            }
        }
        lines << line;
    }

    if (found)
        return true;

    qCDebug(etcHostsFixLogging).noquote() << "Adding hostname" << hostname << " pointing to" << ip.toString();
    lines << QStringLiteral("%1 %2").arg(ip.toString(), hostname).toLatin1();

    QByteArray content;
    for (const QByteArray &line : qAsConst(lines))
        content += line + '\n';

    if (replaceAtomically(path, content, permissions))
        return true;
    return rewriteInPlace(path, content, original, permissions);
}
