#include "singleinstance.h"

#include "logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString lockName = QStringLiteral("ch.orlaxe.vumo.lock");
const QString socketName = QStringLiteral("ch.orlaxe.vumo.socket");

// The kernel's word on who is at the other end (the connecting client, or
// the listener that accepted us); a socket in a private directory is checked
// all the same.
bool sameUser(qintptr descriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

// The cache directory as the XDG rules give it; a relative
// $XDG_CACHE_HOME is ignored, and without an absolute home there is none.
QString userCacheDirectory()
{
    const QString configured = qEnvironmentVariable("XDG_CACHE_HOME");
    if (QDir::isAbsolutePath(configured))
        return configured;
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return QDir(home).filePath(QStringLiteral(".cache"));
    return QString();
}

} // namespace

bool SingleInstance::isPrivateDirectory(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 07777) == 0700;
}

QString SingleInstance::privateDirectory(const QString &runtimeDirectory, const QString &userRunDirectory,
                                         const QString &cacheDirectory)
{
    if (isPrivateDirectory(runtimeDirectory))
        return QDir::cleanPath(runtimeDirectory);
    if (isPrivateDirectory(userRunDirectory))
        return QDir::cleanPath(userRunDirectory);
    if (!QDir::isAbsolutePath(cacheDirectory))
        return QString();
    const QString own = QDir(cacheDirectory).filePath(QStringLiteral("ch.orlaxe.vumo"));
    const QByteArray ownPath = QFile::encodeName(own);
    if (!QDir().mkpath(cacheDirectory))
        return QString();
    if (::mkdir(ownPath.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // A folder of our own from an earlier version may have wider rights.
    struct stat status = {};
    if (::lstat(ownPath.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid()
        && (status.st_mode & 07777) != 0700)
        ::chmod(ownPath.constData(), 0700);
    return isPrivateDirectory(own) ? own : QString();
}

QString SingleInstance::defaultDirectory()
{
    return privateDirectory(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                            QStringLiteral("/run/user/%1").arg(::getuid()), userCacheDirectory());
}

SingleInstance::SingleInstance(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryLock()
{
    if (!isPrivateDirectory(m_directory)) {
        // Another user could take the lock or listen in its place.
        qCWarning(mainLogging) << "No private folder for the lock of one running instance; running without it.";
        return true;
    }
    m_lock = std::make_unique<QLockFile>(QDir(m_directory).filePath(lockName));
    // A lock of an instance that died is taken over.
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

bool SingleInstance::listen()
{
    if (!m_lock)
        return false;
    // Only the lock's holder comes here: a socket file left behind by an
    // instance that died is stale.
    QLocalServer::removeServer(socketPath());
    if (m_server.listen(socketPath()))
        return true;
    qCWarning(mainLogging) << "Cannot receive the URLs of later starts:" << m_server.errorString();
    return false;
}

QString SingleInstance::socketPath() const
{
    return QDir(m_directory).filePath(socketName);
}

bool SingleInstance::handOver(const QString &directory, const QString &text, int timeoutMs)
{
    if (!isPrivateDirectory(directory))
        return false;
    const QString path = QDir(directory).filePath(socketName);
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running instance listens once its Qt application exists.
    while (true) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 1))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    // The socket may be another user's even in a private folder (a folder
    // handed down by root, a bind mount): the text goes only to our own.
    if (!sameUser(socket.socketDescriptor())) {
        qCWarning(mainLogging) << "The listener of" << path << "is another user's; nothing sent.";
        socket.abort();
        return false;
    }
    socket.write(text.toUtf8());
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState
        && !socket.waitForDisconnected(int(qMax<qint64>(deadline.remainingTime(), 1))))
        return false;
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(socket->socketDescriptor())) {
            qCWarning(mainLogging) << "Refused a hand-over from another user.";
            socket->abort();
            continue;
        }
        // The whole text arrives before the sender closes.
        auto *text = new QByteArray;
        connect(socket, &QLocalSocket::readyRead, socket, [socket, text] {
            *text += socket->read(maximumTextSize + 1 - text->size());
            if (text->size() > maximumTextSize) {
                qCWarning(mainLogging) << "Dropped a hand-over longer than" << maximumTextSize << "bytes.";
                text->clear();
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, text] {
            *text += socket->readAll();
            const QByteArray received = *text;
            delete text;
            if (!received.isEmpty() && received.size() <= maximumTextSize)
                emit this->received(QString::fromUtf8(received));
        });
    }
}
