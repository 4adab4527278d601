#pragma once

// Tells when the executable file this process runs from has been replaced
// while it runs, as a package upgrade replaces it: the process goes on as the
// former build, and only a restart runs the new one.

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

// Only the installed executable is watched, and one run from its build tree
// (VUMO_RUN_FROM_BUILD_TREE=1) never is: a build replaces it often.
// VUMO_WATCH_EXECUTABLE=1 watches one outside the install prefix too.
bool watchesItsExecutable(const QString &applicationDirectory, const QString &installPrefix);

class ExecutableWatch : public QObject
{
    Q_OBJECT

public:
    // Watches the path of the file that runs now (QCoreApplication's
    // applicationFilePath); the running file is the one /proc/self/exe names.
    explicit ExecutableWatch(const QString &path, QObject *parent = nullptr);
    // The running file named by another path (a file the caller keeps).
    ExecutableWatch(const QString &path, const QString &runningFile, QObject *parent = nullptr);

    QString path() const { return m_path; }
    // The folders and files watched now.
    QStringList watchedPaths() const { return m_watcher.directories() + m_watcher.files(); }

    // What the user is told once it was replaced.
    static QString noticeTitle();
    static QString notice();

signals:
    // Once: the file at the path is another build than the running one (a
    // reinstallation of the same build brings the same bytes: no restart
    // is needed for it).
    void replaced();

private:
    void check();
    void watch();

    struct Identity
    {
        bool valid = false;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Identity &other) const
        {
            return valid == other.valid && device == other.device && inode == other.inode;
        }
    };
    static Identity identityOf(const QString &path);
    // Both files hold the same bytes.
    static bool sameContent(const QString &path, const QString &other);

    QString m_path;
    QString m_runningFile;
    // The folders watched, each as it was when its watch was set.
    QHash<QString, Identity> m_folders;
    Identity m_running;
    // The file last seen at the path.
    Identity m_seen;
    bool m_told = false;
    QFileSystemWatcher m_watcher;
};
