#include "executablewatch.h"

#include "logging.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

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
    : QObject(parent), m_path(path), m_runningFile(runningFile), m_running(identityOf(runningFile))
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

bool ExecutableWatch::sameContent(const QString &path, const QString &other)
{
    QFile one(path);
    QFile two(other);
    if (!one.open(QIODevice::ReadOnly) || !two.open(QIODevice::ReadOnly) || one.size() != two.size())
        return false;
    constexpr qint64 chunk = 1024 * 1024;
    while (!one.atEnd()) {
        const QByteArray mine = one.read(chunk);
        if (mine.isEmpty() || mine != two.read(chunk))
            return false;
    }
    return two.atEnd();
}

void ExecutableWatch::watch()
{
    if (!m_running.valid)
        return;
    // The folder and every folder above it are watched. A removed folder
    // may never tell its own watch that it went: the running executable's
    // entry keeps it alive until the process ends. Its parent sees it go,
    // and one made anew under the same name is another folder, watched anew.
    // From the top down, so that a folder made in between is seen.
    const QString folder = QFileInfo(m_path).absolutePath();
    QStringList chain;
    for (QString above = folder; chain.size() < 64; above = QFileInfo(above).absolutePath()) {
        chain.prepend(above);
        if (QFileInfo(above).absolutePath() == above)
            break;
    }
    for (const QString &each : qAsConst(chain)) {
        const Identity now = identityOf(each);
        const bool watched = m_watcher.directories().contains(each);
        if (watched && m_folders.contains(each) && m_folders.value(each) == now)
            continue;
        if (watched)
            m_watcher.removePath(each);
        m_folders.remove(each);
        if (now.valid && m_watcher.addPath(each))
            m_folders.insert(each, now);
    }
    if (m_folders.contains(folder) && !m_watcher.files().contains(m_path) && QFileInfo::exists(m_path))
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
    // The same build installed again (apt install --reinstall): what runs is
    // what is installed, and no new version came.
    if (sameContent(m_path, m_runningFile)) {
        qCInfo(executableWatchLogging).noquote()
            << "The executable" << m_path << "was installed again, unchanged: Vumo runs the installed build.";
        return;
    }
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
