#include "xmlexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryFile>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(xmlExportLogging, "ch.orlaxe.vumo-service.context.xmlexport")

namespace xmlexport {
namespace {

// The process's file-creation mask, read without changing it (other threads
// may be creating files).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 022;
}

// Mode of a new file under the process's file-creation mask, as if created
// the ordinary way, so readers of the directory see the files as before.
QFileDevice::Permissions ordinaryMode()
{
    const mode_t mode = 0666 & ~currentUmask();
    QFileDevice::Permissions permissions;
    if (mode & S_IRUSR) permissions |= QFileDevice::ReadOwner;
    if (mode & S_IWUSR) permissions |= QFileDevice::WriteOwner;
    if (mode & S_IRGRP) permissions |= QFileDevice::ReadGroup;
    if (mode & S_IWGRP) permissions |= QFileDevice::WriteGroup;
    if (mode & S_IROTH) permissions |= QFileDevice::ReadOther;
    if (mode & S_IWOTH) permissions |= QFileDevice::WriteOther;
    return permissions;
}

void warnIfOthersMayWrite(const QString &dir)
{
    struct stat info {};
    if (::stat(QFile::encodeName(dir).constData(), &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)))
        qCWarning(xmlExportLogging).noquote()
            << "Export directory" << dir << "is writable by others; they can replace what is exported there.";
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
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return;
    warnIfOthersMayWrite(dir);

    // A new file of our own, created exclusively beside the target, then
    // renamed over the name: whatever the name was (a file, or a symbolic
    // link planted to point elsewhere) is replaced, never written through.
    QTemporaryFile file(QDir(dir).filePath(QStringLiteral(".%1.XXXXXX").arg(fileName)));
    if (!file.open()) {
        qCWarning(xmlExportLogging).noquote() << "Cannot write into the export directory" << dir << ":" << file.errorString();
        return;
    }
    // The card data are XML that declares UTF-8.
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0
        || !file.setPermissions(ordinaryMode())) {
        qCWarning(xmlExportLogging).noquote() << "Cannot write" << fileName << "into" << dir << ":" << file.errorString();
        return;
    }
    const QByteArray from = QFile::encodeName(file.fileName());
    const QByteArray to = QFile::encodeName(QDir(dir).filePath(fileName));
    if (std::rename(from.constData(), to.constData()) != 0) {
        qCWarning(xmlExportLogging).noquote() << "Cannot put" << fileName << "in place in" << dir;
        return;
    }
    file.setAutoRemove(false);
}

} // namespace xmlexport
