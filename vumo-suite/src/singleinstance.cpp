#include "singleinstance.h"

#include "logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString lockName = QStringLiteral("ch.orlaxe.vumo.lock");
const QString socketName = QStringLiteral("ch.orlaxe.vumo.socket");

// The kernel's word on who connected; a socket in a private directory is
// checked all the same.
bool sameUser(qintptr descriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

QString SingleInstance::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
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
    QDir().mkpath(m_directory);
    m_lock = std::make_unique<QLockFile>(QDir(m_directory).filePath(lockName));
    // A lock of an instance that died is taken over.
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

bool SingleInstance::listen()
{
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
