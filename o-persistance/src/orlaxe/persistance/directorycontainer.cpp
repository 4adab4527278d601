#include "directorycontainer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

Q_LOGGING_CATEGORY(orlaxePersistanceDirectoryContainerLogging, "ch.orlaxe.persistance.directorycontainer")

namespace orlaxe {
namespace persistance {

namespace {

const QString suffix = QStringLiteral(".bin");

} // namespace

DirectoryContainer::DirectoryContainer(const QString &directory)
    : m_directory(QDir::cleanPath(QDir(directory).absolutePath()))
{
}

bool DirectoryContainer::pathOf(const QString &id, QString &path) const
{
    QString name = id;
    if (QDir::isAbsolutePath(id)) {
        const QString prefix = m_directory.endsWith(QLatin1Char('/')) ? m_directory : m_directory + QLatin1Char('/');
        name = id.startsWith(prefix) ? id.mid(prefix.size()) : QString();
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) {
        qCWarning(orlaxePersistanceDirectoryContainerLogging) << "Refused document id outside the directory:" << id;
        return false;
    }
    path = QDir(m_directory).filePath(name + suffix);
    return true;
}

bool DirectoryContainer::set(const QString &id, const QByteArray &content)
{
    QString path;
    if (!pathOf(id, path))
        return false;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(orlaxePersistanceDirectoryContainerLogging)
            << "Impossible to open file" << path << "for write." << file.errorString();
        return false;
    }
    // Documents hold the user's data: readable by the user alone, also when
    // an earlier version left the file readable by others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(content) != content.size()) {
        qCWarning(orlaxePersistanceDirectoryContainerLogging)
            << "Impossible to write file" << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCWarning(orlaxePersistanceDirectoryContainerLogging)
            << "Impossible to write file" << path << file.errorString();
        return false;
    }
    return true;
}

bool DirectoryContainer::remove(const QString &id)
{
    QString path;
    if (!pathOf(id, path))
        return false;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() || !QFile::remove(path)) {
        qCWarning(orlaxePersistanceDirectoryContainerLogging) << "Impossible to remove file" << path;
        return false;
    }
    return true;
}

void DirectoryContainer::get(const QString &id, const ContentCallback &callback)
{
    QString path;
    if (!pathOf(id, path) || !QFileInfo::exists(path)) {
        callback(QByteArray());
        return;
    }
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(orlaxePersistanceDirectoryContainerLogging) << "Impossible to open file" << path << "for read.";
        callback(QByteArray());
        return;
    }
    callback(file.readAll());
}

void DirectoryContainer::list(const ListCallback &callback)
{
    QVector<QString> ids;
    QDirIterator it{QDir(m_directory)};
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(suffix))
            ids.append(path.left(path.size() - suffix.size()));
    }
    callback(ids);
}

} // namespace persistance
} // namespace orlaxe
