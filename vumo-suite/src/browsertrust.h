#pragma once

// Each user's browsers (Chromium's NSS database, every Firefox profile) are
// set up to trust the local service by that user's own processes: Vumo runs
// the trust tool's user mode ("vumo-install-ca --auto") at its start, again
// whenever root renews the service's authority, and whenever a browser's
// database appears (a Firefox profile made, a Chromium database where
// Chromium looks). The tool is the one implementation of that part; Vumo
// only runs it and tells its outcome.

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

Q_DECLARE_LOGGING_CATEGORY(browserTrustLogging)

class QSettings;
class ServiceStatus;

// Which tool this user's Vumo runs and which authority file it watches.
struct BrowserTrustSetup
{
    QString tool;
    QString authority;
    // Why no tool runs, for the log; empty when one does.
    QString reason;

    bool runs() const { return !tool.isEmpty(); }

    // Root's trust is the package's: nothing for root. An installed Vumo
    // runs the installed tool on root's authority; one run from its build
    // tree (outside the install prefix, or VUMO_RUN_FROM_BUILD_TREE=1) only
    // the tool its settings name ("browsertrust/tool", with
    // "browsertrust/authority"), so that it never touches this machine's
    // browsers unasked.
    static BrowserTrustSetup from(const QSettings &settings, const QString &applicationDirectory,
                                  const QString &installPrefix, uid_t user);
};

class BrowserTrust : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultTimeLimitMs = 5 * 60 * 1000;
    // A browser writes its new profile in a burst: it is looked at this long
    // after the first change seen.
    static constexpr int browserSettleMs = 2000;
    // The source of its problem in the service status.
    static QString problemSource() { return QStringLiteral("browser-trust"); }

    // The authority may be empty: then the tool runs at the start only.
    BrowserTrust(const QString &tool, const QString &authority, ServiceStatus *status,
                 int timeLimitMs = defaultTimeLimitMs, QObject *parent = nullptr);
    ~BrowserTrust() override;

    // How long a change in the browsers' folders settles before it is
    // looked at (browserSettleMs).
    void setBrowserSettleMs(int ms) { m_browserSettle.setInterval(ms); }

    // Runs the tool now and watches the authority and the browsers'
    // databases in the user's home from now on.
    void start();

signals:
    // A run of the tool ended (or could not start).
    void finished(bool succeeded);

private:
    struct Identity
    {
        bool present = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0;
        // Of the content; empty when it cannot be read.
        QByteArray digest;
        bool operator==(const Identity &other) const;
        bool operator!=(const Identity &other) const { return !(*this == other); }
    };
    static Identity identityOf(const QString &path, bool withContent);

    static QString nearestFolder(const QString &path);
    void watch();
    void watchFolders(const QString &nearest);
    void check();
    // The databases the tool works on, as it finds them: Chromium's (where
    // Chromium looks, and whether it is there) and each Firefox profile.
    QStringList browserDatabases() const;
    void watchBrowsers();
    void checkBrowsers();
    void run();
    void ended(bool succeeded, const QString &problem, const QString &details);
    void readErrors();

    class Process;

    QString m_tool;
    QString m_authority;
    ServiceStatus *m_status;
    int m_timeLimitMs;
    QFileSystemWatcher m_watcher;
    // The folders watched, each as it was when its watch was set (device
    // and inode).
    QHash<QString, QPair<quint64, quint64>> m_folders;
    // The user's home, and the watch on where its browsers keep their
    // databases (the nearest folder there while one is missing).
    QString m_home;
    QFileSystemWatcher m_browserWatcher;
    QHash<QString, QPair<quint64, quint64>> m_browserFolders;
    QTimer m_browserSettle;
    // The databases as the last run left them, and as the running one began.
    QStringList m_browsers;
    QStringList m_browsersAtRun;
    // The authority as last seen.
    Identity m_seen;
    Process *m_process = nullptr;
    QTimer m_limit;
    bool m_timedOut = false;
    // A change came during a run: one more run after it.
    bool m_again = false;
    QByteArray m_errors;
    // The run found the trust taken back by the user.
    bool m_takenBack = false;
    // What the last run came to, so that the same outcome is logged once.
    QString m_lastOutcome;
};
