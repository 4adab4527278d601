#include "browsertrust.h"

#include "servicestatus.h"

#include <vumo/installdefaults.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(browserTrustLogging, "ch.orlaxe.vumo.main.browserTrust")

namespace {

const QString failurePrefix = QStringLiteral("install-ca: cannot trust the authority in the NSS database ");
// What the tool says when the user took the trust back (--remove).
const QString takenBackPrefix = QStringLiteral("install-ca: the trust was taken back");
// The files that show a Firefox profile, as the tool looks for them.
const QStringList profileFiles{QStringLiteral("cert9.db"), QStringLiteral("prefs.js"), QStringLiteral("times.json")};
const QString problemStart = QStringLiteral("Browsers may not trust the local service: ");
// More than the tool ever writes; a tool gone wild does not fill the memory.
constexpr int maxErrorBytes = 64 * 1024;
// A certificate is a few kilobytes.
constexpr qint64 maxAuthorityBytes = 1024 * 1024;

// The databases the tool's lines name, each once, in their order.
QStringList failedDatabases(const QStringList &lines)
{
    QStringList databases;
    for (const QString &line : lines) {
        if (!line.startsWith(failurePrefix))
            continue;
        // The reason may hold ": " too (certutil's own words); a path hardly.
        QString path = line.mid(failurePrefix.size());
        const int end = path.indexOf(QLatin1String(": "));
        if (end >= 0)
            path.truncate(end);
        if (!path.isEmpty() && !databases.contains(path))
            databases.append(path);
    }
    return databases;
}

} // namespace

BrowserTrustSetup BrowserTrustSetup::from(const QSettings &settings, const QString &applicationDirectory,
                                          const QString &installPrefix, uid_t user)
{
    BrowserTrustSetup setup;
    if (user == 0) {
        setup.reason = QStringLiteral("root's trust is the package's to set up.");
        return setup;
    }
    // Under the prefix as a folder: a build tree beside it (/opt/vumo-build)
    // is no installation.
    const QString prefix = QDir::cleanPath(installPrefix);
    const QString under = prefix.endsWith(QLatin1Char('/')) ? prefix : prefix + QLatin1Char('/');
    const QString directory = QDir::cleanPath(applicationDirectory);
    const bool installed = qEnvironmentVariable("VUMO_RUN_FROM_BUILD_TREE") != QLatin1String("1")
                           && (directory == prefix || directory.startsWith(under));
    const QString tool = settings.value(QStringLiteral("browsertrust/tool")).toString();
    const QString authority = settings.value(QStringLiteral("browsertrust/authority")).toString();
    if (!tool.isEmpty() && QDir::isRelativePath(tool)) {
        setup.reason = QStringLiteral("the setting browsertrust/tool names no absolute path: %1").arg(tool);
        return setup;
    }
    if (!authority.isEmpty() && QDir::isRelativePath(authority)) {
        setup.reason = QStringLiteral("the setting browsertrust/authority names no absolute path: %1").arg(authority);
        return setup;
    }
    if (tool.isEmpty() && !installed) {
        setup.reason = QStringLiteral("a Vumo run from its build tree runs only the tool its settings name.");
        return setup;
    }
    setup.tool = tool.isEmpty() ? QString::fromUtf8(vumo::installdefaults::trustTool) : tool;
    if (!authority.isEmpty())
        setup.authority = authority;
    else if (installed)
        setup.authority = QString::fromUtf8(vumo::installdefaults::identityDirectory)
                          + QStringLiteral("/vumo-service-ca.crt");
    return setup;
}

// The tool in a process group of its own, so that a run that hangs is
// ended with whatever it started.
class BrowserTrust::Process : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

bool BrowserTrust::Identity::operator==(const Identity &other) const
{
    if (present != other.present)
        return false;
    if (!present)
        return true;
    // The content decides: a renewal renamed into place is a new file,
    // the same certificate written again is none.
    if (!digest.isEmpty() && !other.digest.isEmpty())
        return digest == other.digest;
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified;
}

BrowserTrust::Identity BrowserTrust::identityOf(const QString &path, bool withContent)
{
    Identity identity;
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return identity;
    identity.present = true;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.size = qint64(status.st_size);
    identity.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    if (withContent && S_ISREG(status.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            identity.digest = QCryptographicHash::hash(file.read(maxAuthorityBytes), QCryptographicHash::Sha256);
    }
    return identity;
}

BrowserTrust::BrowserTrust(const QString &tool, const QString &authority, ServiceStatus *status, int timeLimitMs,
                           QObject *parent)
    : QObject(parent)
    , m_tool(tool)
    , m_authority(authority.isEmpty() ? QString() : QDir::cleanPath(authority))
    , m_status(status)
    , m_timeLimitMs(timeLimitMs)
    , m_home(QDir::cleanPath(QDir::homePath()))
{
    // Whatever changes in the browsers' folders is looked at once it
    // settled, at most once per settling: a browser that writes all the
    // time costs a few looks, never a run of the tool unless a database
    // appeared.
    m_browserSettle.setSingleShot(true);
    m_browserSettle.setInterval(browserSettleMs);
    connect(&m_browserSettle, &QTimer::timeout, this, &BrowserTrust::checkBrowsers);
    const auto settle = [this] {
        if (!m_browserSettle.isActive())
            m_browserSettle.start();
    };
    connect(&m_browserWatcher, &QFileSystemWatcher::directoryChanged, this, settle);
    connect(&m_browserWatcher, &QFileSystemWatcher::fileChanged, this, settle);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_timedOut = true;
        ::kill(-pid_t(m_process->processId()), SIGKILL);
        m_process->kill();
    });
    // A renewal is renamed into the folder: the folder's watch sees it.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &BrowserTrust::check);
}

BrowserTrust::~BrowserTrust()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        ::kill(-pid_t(m_process->processId()), SIGKILL);
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

void BrowserTrust::start()
{
    watch();
    watchBrowsers();
    m_seen = identityOf(m_authority, true);
    m_browsers = browserDatabases();
    run();
}

QString BrowserTrust::nearestFolder(const QString &folder)
{
    QString nearest = folder;
    while (!QFileInfo(nearest).isDir()) {
        const QString above = QFileInfo(nearest).absolutePath();
        if (above == nearest)
            break;
        nearest = above;
    }
    return nearest;
}

void BrowserTrust::watch()
{
    if (m_authority.isEmpty())
        return;
    // The authority's folder, or the nearest one above it while it is not
    // there (before the service's first start), and the one above that: a
    // folder removed while something keeps it open never tells its own
    // watch, and one made anew under its name is another folder. A folder
    // made below before its watch was set is watched in the next round.
    const QString folder = QFileInfo(m_authority).absolutePath();
    QString nearest = nearestFolder(folder);
    for (int round = 0; round < 64; ++round) {
        watchFolders(nearest);
        const QString now = nearestFolder(folder);
        if (now == nearest)
            break;
        nearest = now;
    }
}

void BrowserTrust::watchFolders(const QString &nearest)
{
    QStringList wanted{nearest};
    const QString above = QFileInfo(nearest).absolutePath();
    if (above != nearest)
        wanted.append(above);

    for (const QString &path : m_watcher.directories()) {
        if (!wanted.contains(path)) {
            m_watcher.removePath(path);
            m_folders.remove(path);
        }
    }
    for (const QString &path : qAsConst(wanted)) {
        const Identity now = identityOf(path, false);
        const QPair<quint64, quint64> which{now.device, now.inode};
        const bool watched = m_watcher.directories().contains(path);
        if (watched && m_folders.contains(path) && m_folders.value(path) == which)
            continue;
        if (watched)
            m_watcher.removePath(path);
        m_folders.remove(path);
        if (now.present && m_watcher.addPath(path))
            m_folders.insert(path, which);
    }
}

void BrowserTrust::check()
{
    watch();
    const Identity now = identityOf(m_authority, true);
    if (now == m_seen)
        return;
    m_seen = now;
    // Gone (a purge, say): nothing to trust until one is there again.
    if (!now.present)
        return;
    qCInfo(browserTrustLogging).noquote() << "The local service's authority" << m_authority
                                          << "changed: the browsers are set up to trust it.";
    run();
}

QStringList BrowserTrust::browserDatabases() const
{
    // Chromium's own rule: ~/.pki/nssdb when that folder is there, else the
    // one in ~/.local/share; whether it holds a database counts too (one
    // removed and made anew lacks the authority).
    QStringList databases;
    const QString pki = m_home + QStringLiteral("/.pki/nssdb");
    const QString chromium = QFileInfo(pki).isDir() ? pki : m_home + QStringLiteral("/.local/share/pki/nssdb");
    databases.append(QStringLiteral("chromium ") + chromium
                     + (QFileInfo::exists(chromium + QStringLiteral("/cert9.db")) ? QString() : QStringLiteral(" (none)")));
    for (const QString &folder : {m_home + QStringLiteral("/.mozilla/firefox"),
                                  m_home + QStringLiteral("/.config/mozilla/firefox")}) {
        const QFileInfoList profiles = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo &profile : profiles) {
            for (const QString &file : profileFiles) {
                if (QFileInfo::exists(profile.filePath() + QLatin1Char('/') + file)) {
                    databases.append(QStringLiteral("firefox ") + profile.filePath());
                    break;
                }
            }
        }
    }
    return databases;
}

void BrowserTrust::watchBrowsers()
{
    // Each Firefox folder with its profiles.ini and each profile that the
    // tool does not count yet (a new one gets its files a moment after its
    // folder), and the folders that hold Chromium's databases with the one
    // it reads; the nearest folder above while one is missing, so that a
    // folder made later is seen.
    QStringList wanted;
    const auto nearest = [&wanted](const QString &folder) {
        const QString found = nearestFolder(folder);
        if (!wanted.contains(found))
            wanted.append(found);
        return found == folder;
    };
    const QStringList known = browserDatabases();
    for (const QString &folder : {m_home + QStringLiteral("/.mozilla/firefox"),
                                  m_home + QStringLiteral("/.config/mozilla/firefox")}) {
        if (!nearest(folder))
            continue;
        const QString ini = folder + QStringLiteral("/profiles.ini");
        if (QFileInfo(ini).isFile())
            wanted.append(ini);
        const QFileInfoList profiles = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo &profile : profiles) {
            if (!known.contains(QStringLiteral("firefox ") + profile.filePath()))
                wanted.append(profile.filePath());
        }
    }
    for (const QString &folder : {m_home + QStringLiteral("/.pki"), m_home + QStringLiteral("/.local/share/pki")}) {
        if (nearest(folder) && QFileInfo(folder + QStringLiteral("/nssdb")).isDir())
            wanted.append(folder + QStringLiteral("/nssdb"));
    }

    // A folder made anew under a watched name is another folder: watched anew.
    const QStringList watched = m_browserWatcher.directories() + m_browserWatcher.files();
    for (const QString &path : watched) {
        if (!wanted.contains(path)) {
            m_browserWatcher.removePath(path);
            m_browserFolders.remove(path);
        }
    }
    for (const QString &path : qAsConst(wanted)) {
        const Identity now = identityOf(path, false);
        const QPair<quint64, quint64> which{now.device, now.inode};
        const bool isWatched = watched.contains(path);
        if (isWatched && m_browserFolders.value(path) == which)
            continue;
        if (isWatched)
            m_browserWatcher.removePath(path);
        if (now.present && m_browserWatcher.addPath(path))
            m_browserFolders.insert(path, which);
    }
}

void BrowserTrust::checkBrowsers()
{
    watchBrowsers();
    const QStringList now = browserDatabases();
    QStringList appeared;
    for (const QString &database : now) {
        if (!m_browsers.contains(database))
            appeared.append(database);
    }
    // One that went needs nothing; the run's end takes the databases anew.
    if (appeared.isEmpty() || m_process) {
        if (!m_process)
            m_browsers = now;
        return;
    }
    qCInfo(browserTrustLogging).noquote() << "The browsers' databases changed (" + appeared.join(QStringLiteral(", "))
                                                 + "): they are set up to trust the local service.";
    m_browsers = now;
    run();
}

void BrowserTrust::run()
{
    if (m_process) {
        m_again = true;
        return;
    }
    // The package that brings the tool may be gone while Vumo runs on.
    if (!QFileInfo(m_tool).isFile()) {
        const QString outcome = QStringLiteral("missing");
        if (m_lastOutcome != outcome)
            qCInfo(browserTrustLogging).noquote()
                << "The trust tool" << m_tool << "is not there: the browsers are left as they are.";
        m_lastOutcome = outcome;
        return;
    }
    m_timedOut = false;
    m_takenBack = false;
    m_errors.clear();
    m_browsersAtRun = browserDatabases();
    m_process = new Process(this);
    m_process->setProgram(m_tool);
    m_process->setArguments({QStringLiteral("--auto")});
    // The user's environment: the tool clears it itself.
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::readyReadStandardError, this, &BrowserTrust::readErrors);
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        const QList<QByteArray> lines = m_process->readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            const QString text = QString::fromLocal8Bit(line);
            m_takenBack = m_takenBack || text.startsWith(takenBackPrefix);
            qCDebug(browserTrustLogging).noquote() << text;
        }
    });
    connect(m_process, &QProcess::started, this, [this] { m_limit.start(m_timeLimitMs); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        ended(false, problemStart + QStringLiteral("the tool that sets up their trust could not be started."),
              QStringLiteral("The trust tool %1 could not be started: %2").arg(m_tool, m_process->errorString()));
    });
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus exitStatus) {
                readErrors();
                const QStringList lines =
                    QString::fromLocal8Bit(m_errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                if (exitStatus == QProcess::NormalExit && exitCode == 0) {
                    ended(true, QString(), QString());
                    return;
                }
                QString how;
                QString problem;
                const QStringList databases = failedDatabases(lines);
                if (m_timedOut) {
                    how = QStringLiteral("was stopped after %1 s").arg(m_timeLimitMs / 1000.0);
                    problem = problemStart + QStringLiteral("setting up their trust took too long and was stopped.");
                } else if (exitStatus != QProcess::NormalExit) {
                    how = QStringLiteral("crashed");
                } else {
                    how = QStringLiteral("failed (exit code %1)").arg(exitCode);
                }
                if (problem.isEmpty()) {
                    problem = databases.isEmpty()
                                  ? problemStart + QStringLiteral("setting up their trust failed.")
                                  : problemStart + QStringLiteral("its authority could not be added to ")
                                        + databases.join(QStringLiteral(", "));
                }
                QString details = QStringLiteral("The trust tool %1 %2").arg(m_tool, how);
                details += lines.isEmpty() ? QStringLiteral(".")
                                           : QStringLiteral(": ") + lines.join(QStringLiteral(" | "));
                ended(false, problem, details);
            });
    m_process->start();
}

void BrowserTrust::readErrors()
{
    const QByteArray chunk = m_process->readAllStandardError();
    m_errors.append(chunk.left(qMax(0, maxErrorBytes - m_errors.size())));
}

void BrowserTrust::ended(bool succeeded, const QString &problem, const QString &details)
{
    m_limit.stop();
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;

    // The same outcome as the run before says nothing new.
    const bool takenBack = succeeded && m_takenBack;
    const QString outcome = takenBack ? QStringLiteral("taken back") : succeeded ? QStringLiteral("trusted") : details;
    if (outcome != m_lastOutcome) {
        if (takenBack)
            qCInfo(browserTrustLogging)
                << "This user took the browsers' trust in the local service back (vumo-install-ca --remove): "
                   "they are left as they are until vumo-install-ca runs without --auto.";
        else if (succeeded)
            qCInfo(browserTrustLogging) << "This user's browsers are set up to trust the local service.";
        else
            qCWarning(browserTrustLogging).noquote() << details;
    }
    m_lastOutcome = outcome;
    if (m_status) {
        if (succeeded)
            m_status->clearProblem(problemSource());
        else
            m_status->setProblem(problemSource(), problem);
    }
    // A profile made while the tool ran may have come after it looked; what
    // the tool itself made of Chromium's database is its own doing.
    const QStringList now = browserDatabases();
    for (const QString &database : now) {
        if (database.startsWith(QLatin1String("firefox ")) && !m_browsersAtRun.contains(database))
            m_again = true;
    }
    m_browsers = now;
    watchBrowsers();
    emit finished(succeeded);

    if (m_again) {
        m_again = false;
        run();
    }
}
