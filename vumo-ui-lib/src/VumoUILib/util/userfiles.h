#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

// The application's own files (settings, inbox, reminders) are the user's
// alone: files 0600, their folders 0700. Only what the user owns is changed,
// and a link is never followed.
namespace userfiles {

inline bool restrictToOwner(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0 || status.st_uid != ::getuid())
        return false;
    mode_t wanted;
    if (S_ISDIR(status.st_mode))
        wanted = 0700;
    else if (S_ISREG(status.st_mode))
        wanted = 0600;
    else
        return false;
    return (status.st_mode & 07777) == wanted || ::chmod(name.constData(), wanted) == 0;
}

// The settings file of QSettings and its folder: made, when missing, empty
// and owner-only, since QSettings keeps the rights of a file it rewrites.
inline bool restrictSettingsFile(const QString &fileName)
{
    const QString folder = fileName.left(fileName.lastIndexOf(QLatin1Char('/')));
    if (folder.isEmpty() || !QDir().mkpath(folder) || !restrictToOwner(folder))
        return false;
    if (!QFile::exists(fileName)) {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        file.close();
    }
    return restrictToOwner(fileName);
}

} // namespace userfiles
