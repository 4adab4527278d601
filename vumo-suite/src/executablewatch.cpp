#include "executablewatch.h"

#include "logging.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// The folder, or the nearest one above it that exists; empty when none does.
QString nearestExistingFolder(QString folder)
{
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        if (above == folder)
            return QString();
        folder = above;
    }
    return folder;
}

} // namespace

bool watchesItsExecutable(const QString &applicationDirectory, const QString &installPrefix)
{
    if (qEnvironmentVariable("VUMO_RUN_FROM_BUILD_TREE") == QLatin1String("1"))
        return false;
    if (qEnvironmentVariable("VUMO_WATCH_EXECUTABLE") == QLatin1String("1"))
        return true;
    return applicationDirectory.startsWith(installPrefix, Qt::CaseSensitive);
}

QString ExecutableWatch::noticeTitle()
{
    return QStringLiteral("Restart Vumo to finish its update");
}

QString ExecutableWatch::notice()
{
    return QStringLiteral("A new version of Vumo was installed while Vumo was running. Quit Vumo from its menu in the "
                          "tray and start it again to use the new version.");
}

ExecutableWatch::ExecutableWatch(const QString &path, QObject *parent)
    : ExecutableWatch(path, QStringLiteral("/proc/self/exe"), parent)
{
}

ExecutableWatch::ExecutableWatch(const QString &path, const QString &runningFile, QObject *parent)
    : QObject(parent), m_path(path), m_running(identityOf(runningFile))
{
    // Replaced already between the start and now: told at once.
    m_seen = m_running;
    QMetaObject::invokeMethod(this, &ExecutableWatch::check, Qt::QueuedConnection);
    if (!m_running.valid)
        qCWarning(executableWatchLogging) << "The running executable cannot be told apart; its replacement is not watched.";
    // A file replaced by another (renamed over it, as dpkg does) leaves the
    // folder's entry, and a watch on the file follows the old one: both are
    // watched, and the file's watch is set again on every change.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ExecutableWatch::check);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ExecutableWatch::check);
    watch();
}

ExecutableWatch::Identity ExecutableWatch::identityOf(const QString &path)
{
    Identity identity;
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
        identity.valid = true;
        identity.device = quint64(status.st_dev);
        identity.inode = quint64(status.st_ino);
    }
    return identity;
}

void ExecutableWatch::watch()
{
    if (!m_running.valid)
        return;
    // Purge removes the folder, and a removed folder is no longer watched:
    // until it is back, the nearest folder above it that exists is watched.
    // Each folder is watched before the next one down is looked for, so
    // that one made in between (a reinstallation) is not missed.
    const QString folder = QFileInfo(m_path).absolutePath();
    QString watched;
    for (int step = 0; step < 64; ++step) {
        const QString nearest = nearestExistingFolder(folder);
        if (nearest.isEmpty() || nearest == watched)
            break;
        if (!m_watcher.directories().contains(nearest))
            m_watcher.addPath(nearest);
        watched = nearest;
    }
    for (const QString &other : m_watcher.directories()) {
        if (other != watched)
            m_watcher.removePath(other);
    }
    if (watched == folder && !m_watcher.files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
}

void ExecutableWatch::check()
{
    watch();
    const Identity now = identityOf(m_path);
    // Gone for a moment, or unchanged (another file of the folder changed).
    if (!m_running.valid || !now.valid || now == m_seen)
        return;
    m_seen = now;
    if (now == m_running)
        return;
    if (m_told) {
        qCInfo(executableWatchLogging).noquote()
            << "The executable" << m_path << "was replaced again; the user has been asked to restart Vumo already.";
        return;
    }
    m_told = true;
    qCWarning(executableWatchLogging).noquote()
        << "The executable" << m_path << "was replaced while Vumo runs (an upgrade): Vumo must be restarted to run the new version.";
    emit replaced();
}
