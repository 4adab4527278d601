#include "helperserver.h"

#include "helpercommands.h"

#include <helperreplies.h>
#include <helpershared.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(helperLogging)

namespace {

// A peer that neither finishes its request nor goes away is dropped.
constexpr int requestTimeoutMs = 10000;

void answer(QLocalSocket *socket, const HelperReply &reply)
{
    using namespace vumosuite::protocol;
    QJsonObject object;
    object.insert(QLatin1String(replyKey()), reply.reply);
    object.insert(QLatin1String(outputKey()), reply.output);
    object.insert(QLatin1String(successKey()), reply.success);
    socket->write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    socket->disconnectFromServer();
}

} // namespace

HelperServer::HelperServer(PeerAllowList allowList, QObject *parent)
    : QObject(parent)
    , m_allowList(std::move(allowList))
{
    connect(&m_server, &QLocalServer::newConnection, this, &HelperServer::onNewConnection);
    connect(&m_serviceManager, &ServiceManagerQueue::replyReady, this, &answer);
}

bool HelperServer::listen(qintptr socketDescriptor)
{
    return m_server.listen(socketDescriptor);
}

void HelperServer::onNewConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const PeerCredentials peer = peerCredentials(int(socket->socketDescriptor()));
        if (!m_allowList.allows(peer)) {
            qCWarning(helperLogging).nospace() << "Refused peer uid " << peer.uid << " pid " << peer.pid << ".";
            refuse(socket);
            continue;
        }
        serve(socket, peer);
    }
}

// The refusal waits for the peer's request line (read and dropped, as much as
// a request may hold, for as long as a request may take): closing on unread
// data, or while the peer still writes, would reset the connection and the
// peer would never see why.
void HelperServer::refuse(QLocalSocket *socket)
{
    using namespace vumosuite::protocol;
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    auto received = std::make_shared<qint64>(0);
    auto answered = std::make_shared<bool>(false);
    auto deny = [socket, timer, answered]() {
        if (*answered)
            return;
        *answered = true;
        timer->stop();
        socket->readAll();
        answer(socket, {vumosuite::replies::accessDenied(), QString(), false});
    };
    connect(timer, &QTimer::timeout, socket, deny);
    timer->start(requestTimeoutMs);

    auto readRequest = [socket, received, answered, deny]() {
        while (!*answered && socket->bytesAvailable() > 0) {
            const QByteArray part = socket->read(qMin<qint64>(socket->bytesAvailable(), maximumMessageSize + 1));
            *received += part.size();
            if (part.contains('\n') || *received > maximumMessageSize)
                deny();
        }
    };
    connect(socket, &QLocalSocket::readyRead, socket, readRequest);
    readRequest();
}

void HelperServer::serve(QLocalSocket *socket, const PeerCredentials &peer)
{
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket]() {
        qCWarning(helperLogging) << "Request not completed in time; connection closed.";
        socket->abort();
        socket->deleteLater();
    });
    timer->start(requestTimeoutMs);

    auto readRequest = [this, socket, timer, peer]() {
        using namespace vumosuite::protocol;
        if (!timer->isActive())
            return; // answered already
        const qint64 end = socket->peek(maximumMessageSize + 1).indexOf('\n');
        if (end < 0) {
            if (socket->bytesAvailable() > maximumMessageSize) {
                timer->stop();
                answer(socket, {vumosuite::replies::badRequest(), QString(), false});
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
            return;
        }
        const QString request = object.value(QLatin1String(requestKey())).toString();
        const QString argument = object.value(QLatin1String(argumentKey())).toString();
        qCInfo(helperLogging).noquote().nospace() << "Request " << requestForLog(request) << " ("
                                                  << argumentForLog(argument) << ") from uid " << peer.uid << " pid "
                                                  << peer.pid << ".";
        const HelperWork work = planHelperCommand(request, argument);
        if (work.immediate) {
            qCInfo(helperLogging).noquote() << "Reply:" << work.reply.reply << "success:" << work.reply.success;
            answer(socket, work.reply);
        } else {
            m_serviceManager.submit(socket, work.call);
        }
    };
    connect(socket, &QLocalSocket::readyRead, socket, readRequest);
    readRequest();
}
