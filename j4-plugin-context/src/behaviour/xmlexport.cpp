#include "xmlexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(xmlExportLogging, "ch.orlaxe.vumo-service.context.xmlexport")

namespace xmlexport {
namespace {

// Card-holder data: the owner writes, the folder's group (practice software
// run by its members) reads, nobody else.
constexpr mode_t exportFileMode = 0640;

void warnIfOthersMayWrite(const QString &dir)
{
    struct stat info {};
    if (::stat(QFile::encodeName(dir).constData(), &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)))
        qCWarning(xmlExportLogging).noquote()
            << "Export directory" << dir << "is writable by others; they can replace what is exported there.";
}

// Folders reported as not writable: each is reported once, again only after
// a file was written there in between.
QMutex reportedLock;
QSet<QString> reported;

void reportNotWritable(const QString &dir, int error)
{
    {
        QMutexLocker locker(&reportedLock);
        if (reported.contains(dir))
            return;
        reported.insert(dir);
    }
    qCCritical(xmlExportLogging).noquote().nospace()
        << "The service cannot write into the export directory " << dir << ": " << QString::fromLocal8Bit(std::strerror(error))
        << ". Card data are not exported until it can. The service writes only where its unit allows (a folder outside"
           " its state directory needs ReadWritePaths=" << dir << " in a drop-in made with \"systemctl edit "
           "ch.orlaxe.vumo.j4.launchd.service\") and where the folder's permissions let it.";
}

void clearReport(const QString &dir)
{
    QMutexLocker locker(&reportedLock);
    reported.remove(dir);
}

// Nothing there: the setting names a folder that does not exist, which is
// not the service's fault to report; anything else stops the service.
bool isMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

} // namespace

QString directory()
{
    const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
                             QCoreApplication::applicationName());
    return settings.value(QStringLiteral("ch.orlaxe.vumo-service.context/xml.directory")).toString();
}

void write(const QString &fileName, const QString &text)
{
    // An empty setting would mean the service's working directory: no place
    // for patient data.
    const QString dir = directory();
    if (dir.isEmpty())
        return;
    struct stat info {};
    if (::stat(QFile::encodeName(dir).constData(), &info) != 0) {
        const int error = errno;
        // A folder hidden from the service by its sandbox cannot be searched.
        if (!isMissing(error))
            reportNotWritable(dir, error);
        return;
    }
    if (!S_ISDIR(info.st_mode))
        return;
    warnIfOthersMayWrite(dir);

    // A new file of our own, created exclusively beside the target, then
    // renamed over the name: whatever the name was (a file, or a symbolic
    // link planted to point elsewhere) is replaced, never written through.
    // Its group is the folder's where the folder is set-group-ID.
    QByteArray temporary = QFile::encodeName(QDir(dir).filePath(QStringLiteral(".%1.XXXXXX").arg(fileName)));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS)
            reportNotWritable(dir, error);
        else
            qCWarning(xmlExportLogging).noquote() << "Cannot write into the export directory" << dir << ":"
                                                  << QString::fromLocal8Bit(std::strerror(error));
        return;
    }
    // The mode is set on the file itself, whatever the process's umask.
    // The card data are XML that declares UTF-8.
    // The file's name holds the card holder's number: log lines name the
    // folder only. Each error is taken right after the call that failed.
    const QByteArray bytes = text.toUtf8();
    int error = ::fchmod(fd, exportFileMode) == 0 ? 0 : errno;
    for (qint64 done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        else if (n == 0)
            error = EIO;
        else
            done += n;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        qCWarning(xmlExportLogging).noquote() << "Cannot write a card file into" << dir << ":"
                                              << QString::fromLocal8Bit(std::strerror(error));
        return;
    }
    const QByteArray to = QFile::encodeName(QDir(dir).filePath(fileName));
    if (std::rename(temporary.constData(), to.constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.constData());
        qCWarning(xmlExportLogging).noquote() << "Cannot put a card file in place in" << dir << ":"
                                              << QString::fromLocal8Bit(std::strerror(renameError));
        return;
    }
    clearReport(dir);
}

} // namespace xmlexport
