#include "helperserver.h"

#include "helpercommands.h"

#include <helperreplies.h>
#include <helpershared.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(helperLogging)

namespace {

// Connections taken per wake-up: those already held are served in between.
constexpr int acceptBatch = 64;

QByteArray encodedReply(const HelperReply &reply)
{
    using namespace vumosuite::protocol;
    QJsonObject object;
    object.insert(QLatin1String(replyKey()), reply.reply);
    object.insert(QLatin1String(outputKey()), reply.output);
    object.insert(QLatin1String(successKey()), reply.success);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

void answer(QLocalSocket *socket, const HelperReply &reply)
{
    socket->write(encodedReply(reply));
    socket->disconnectFromServer();
}

} // namespace

void HelperServer::notePeer(const QString &what, const PeerCredentials &peer, const QString &detail)
{
    const QString kind = QStringLiteral("%1 uid %2").arg(what).arg(peer.uid);
    m_peerLog.note(kind, PeerLog::Level::Warning, QStringLiteral("%1 pid %2%3").arg(kind).arg(peer.pid).arg(detail),
                   QStringLiteral("said once a minute for this user"));
}

HelperServer::HelperServer(const HelperSettings &settings, QObject *parent)
    : HelperServer(settings, Limits(), parent)
{
}

HelperServer::HelperServer(const HelperSettings &settings, const Limits &limits, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_allowList(settings.allowedUsers, settings.allowedGroups)
    , m_limits(limits)
    , m_serviceManager(settings.serviceManager, settings.journal, &m_peerLog)
{
    m_resume.setSingleShot(true);
    connect(&m_resume, &QTimer::timeout, this, &HelperServer::resumeAccepting);
    connect(&m_serviceManager, &ServiceManagerQueue::replyReady, this, &answer);
}

bool HelperServer::listen(int socketDescriptor)
{
    int type = 0;
    socklen_t length = sizeof(type);
    int listening = 0;
    socklen_t listeningLength = sizeof(listening);
    if (getsockopt(socketDescriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM
        || getsockopt(socketDescriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listeningLength) != 0 || !listening)
        return false;
    // Accepting never waits: a connection gone before it is taken leaves nothing to wait for.
    const int flags = ::fcntl(socketDescriptor, F_GETFL);
    if (flags < 0 || ::fcntl(socketDescriptor, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    m_listener = socketDescriptor;
    m_notifier = new QSocketNotifier(socketDescriptor, QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &HelperServer::acceptConnections);
    m_notifier->setEnabled(true);
    return true;
}

void HelperServer::acceptConnections()
{
    for (int i = 0; i < acceptBatch; ++i) {
        if (const int error = roomError()) {
            pauseAccepting(error);
            return;
        }
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (error != EAGAIN && error != EWOULDBLOCK)
                pauseAccepting(error);
            return;
        }
        if (m_pauses > 0) {
            qCInfo(helperLogging).nospace() << "Accepting connections again after " << m_pauses << " pauses.";
            m_pauses = 0;
        }
        takeConnection(descriptor);
    }
}

// Out of descriptors (or any other failure to accept): the listener stays
// as it is, and accepting goes on after a pause; connections wait in its
// queue meanwhile. A peer whose connection is closed frees one.
void HelperServer::pauseAccepting(int error)
{
    if (m_pauses == 0)
        qCWarning(helperLogging).noquote().nospace()
            << "Cannot accept connections: " << QString::fromLocal8Bit(std::strerror(error)) << "; accepting pauses for "
            << m_limits.acceptPauseMs << " ms at a time until it can go on.";
    else
        qCDebug(helperLogging).noquote() << "Accepting still fails:" << QString::fromLocal8Bit(std::strerror(error));
    ++m_pauses;
    m_notifier->setEnabled(false);
    m_resume.start(m_limits.acceptPauseMs);
}

void HelperServer::resumeAccepting()
{
    m_notifier->setEnabled(true);
}

// Whether the process could open the spare descriptors now: a connection is
// accepted only while it could, so that accepting never takes what the work
// of the connections held needs (a membership read, a service-manager call),
// even in a flood that reaches the process's limit.
int HelperServer::roomError() const
{
    int opened[64];
    const int wanted = qBound(0, m_limits.spareDescriptors, int(sizeof(opened) / sizeof(opened[0])));
    int count = 0;
    int error = 0;
    for (; count < wanted; ++count) {
        opened[count] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (opened[count] < 0) {
            error = errno;
            break;
        }
    }
    for (int i = 0; i < count; ++i)
        ::close(opened[i]);
    return error;
}

void HelperServer::takeConnection(int descriptor)
{
    const PeerCredentials peer = peerCredentials(descriptor);
    if (!m_allowList.allows(peer)) {
        refuseAtOnce(descriptor, peer, vumosuite::replies::accessDenied(), QStringLiteral("Refused peer"));
        return;
    }
    if (peer.uid != 0 && m_held.value(peer.uid) >= m_limits.userConnections) {
        refuseAtOnce(descriptor, peer, vumosuite::replies::helperBusy(),
                     QStringLiteral("Busy (this user holds its share of %1 connections), refused peer")
                         .arg(m_limits.userConnections));
        return;
    }
    if (peer.uid != 0 && m_members >= m_limits.memberConnections) {
        refuseAtOnce(descriptor, peer, vumosuite::replies::helperBusy(),
                     QStringLiteral("Busy (the helper is full: %1 connections held), refused peer")
                         .arg(m_limits.memberConnections));
        return;
    }
    serve(descriptor, peer);
}

// The answer fits the socket's buffer of a new connection: it is written
// and the connection closed without waiting for the peer. What the peer has
// sent so far is read first, so that the peer reads the answer and then the
// end of the connection, not a reset.
void HelperServer::refuseAtOnce(int descriptor, const PeerCredentials &peer, const QString &reply,
                                const QString &what)
{
    using namespace vumosuite::protocol;
    char buffer[4096];
    qint64 drained = 0;
    ssize_t count = 0;
    while (drained <= maximumMessageSize
           && (count = ::recv(descriptor, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
        drained += count;
    const QByteArray line = encodedReply({reply, QString(), false});
    const ssize_t written = ::send(descriptor, line.constData(), std::size_t(line.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(descriptor);
    notePeer(what, peer, written == line.size() ? QString() : QStringLiteral(", gone before the answer"));
}

void HelperServer::serve(int descriptor, const PeerCredentials &peer)
{
    auto *socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        qCWarning(helperLogging).noquote() << "Cannot serve a connection:" << socket->errorString();
        ::close(descriptor);
        delete socket;
        return;
    }
    if (peer.uid != 0) {
        ++m_members;
        ++m_held[peer.uid];
        connect(socket, &QObject::destroyed, this, [this, uid = peer.uid] {
            --m_members;
            if (--m_held[uid] <= 0)
                m_held.remove(uid);
        });
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);

    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [this, socket, peer]() {
        notePeer(QStringLiteral("Dropped (request not completed in time) peer"), peer, QString());
        socket->abort();
        socket->deleteLater();
    });
    timer->start(m_limits.requestTimeoutMs);

    auto readRequest = [this, socket, timer, peer]() {
        using namespace vumosuite::protocol;
        if (!timer->isActive())
            return; // answered already
        const qint64 end = socket->peek(maximumMessageSize + 1).indexOf('\n');
        if (end < 0) {
            if (socket->bytesAvailable() > maximumMessageSize) {
                timer->stop();
                answer(socket, {vumosuite::replies::badRequest(), QString(), false});
                notePeer(QStringLiteral("Refused (a request longer than %1 bytes) peer").arg(maximumMessageSize), peer,
                         QString());
            }
            return;
        }
        timer->stop();
        const QByteArray line = socket->read(end + 1);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        const QJsonObject object = document.object();
        if (error.error != QJsonParseError::NoError || !document.isObject()
            || !object.value(QLatin1String(requestKey())).isString()) {
            answer(socket, {vumosuite::replies::badRequest(), QString(), false});
            notePeer(QStringLiteral("Refused (not a request in JSON) peer"), peer, QString());
            return;
        }
        const QString request = object.value(QLatin1String(requestKey())).toString();
        const QString argument = object.value(QLatin1String(argumentKey())).toString();
        // Once a minute per user and command; what the request runs is
        // logged as the request is, its reply once a minute for each reply.
        const QString kind = QStringLiteral("Request %1 from uid %2").arg(requestKindForLog(request)).arg(peer.uid);
        const bool logged = m_peerLog.note(
            kind, PeerLog::Level::Info,
            // One pass: a "%1" in the peer's words stays as it is.
            QStringLiteral("Request %1 (%2) from uid %3 pid %4")
                .arg(requestForLog(request), argumentForLog(argument), QString::number(peer.uid),
                     QString::number(peer.pid)),
            QStringLiteral("said once a minute for this user and request"));
        const HelperWork work = planHelperCommand(request, argument, m_settings);
        logNotes(m_peerLog, peer.uid, work.notes);
        if (work.immediate) {
            logReply(m_peerLog, work.reply);
            answer(socket, work.reply);
        } else {
            m_serviceManager.submit(socket, peer.uid, work.call, logged);
        }
    };
    connect(socket, &QLocalSocket::readyRead, socket, readRequest);
    readRequest();
}
