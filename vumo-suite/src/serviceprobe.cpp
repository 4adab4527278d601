/*
 * Makes one timed connection attempt to the service and reports how it went. Each check gets a new
 * socket and timer, and whichever signal comes first, success, error or timeout, goes through
 * finish, which clears up and emits checked. A set m_socket marks a check under way.
 */
#include "serviceprobe.h"

#include "logging.h"

#include <VumoUILib/webservice/localservice.h>

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTimer>

ServiceProbe::ServiceProbe(const QString &host, quint16 port, bool tls, int timeLimitMs, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_port(port)
    , m_tls(tls)
    , m_timeLimitMs(timeLimitMs)
{
}

ServiceProbe::ServiceProbe(QObject *parent)
    : QObject(parent)
{
}

ServiceProbe::~ServiceProbe() = default;

void ServiceProbe::check()
{
    if (m_socket)
        return;
    m_socket = new QSslSocket(this);
    // The library's own trust: another user's server on the port, whatever
    // certificate it shows, passes no more for the service here than there.
    // Its errors are never ignored, so the handshake fails on them.
    if (m_tls)
        m_socket->setSslConfiguration(webservice::localServiceSslConfiguration());
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            [](const QList<QSslError> &errors) {
                for (const QSslError &error : errors)
                    qCDebug(checkServiceDaemon).noquote() << "The program on the service's port is not verified:"
                                                          << error.errorString();
            });
    // A child of the socket, so it is deleted with it.
    m_limit = new QTimer(m_socket);
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] { finish(Result::NoAnswer); });
    connect(m_socket, &QSslSocket::encrypted, this, [this] { finish(Result::Answers); });
    connect(m_socket, &QSslSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                if (error == QAbstractSocket::ConnectionRefusedError)
                    finish(Result::Refused);
                else if (error == QAbstractSocket::SslHandshakeFailedError
                         || error == QAbstractSocket::SslInternalError)
                    finish(Result::NotTls);
                else
                    finish(Result::NoAnswer);
            });
    // Started before connecting, so the limit covers the connection and the handshake together.
    m_limit->start(m_timeLimitMs);
    if (m_tls) {
        m_socket->connectToHostEncrypted(m_host, m_port);
    } else {
        // Connected only without TLS: with TLS this signal comes before the handshake and would
        // report an unverified server as answering.
        connect(m_socket, &QSslSocket::connected, this, [this] { finish(Result::Answers); });
        m_socket->connectToHost(m_host, m_port);
    }
}

void ServiceProbe::finish(Result result)
{
    if (!m_socket)
        return;
    // Order matters: the member is cleared first so that a slot on checked may call check again,
    // and the signals are cut before abort can raise more. Deletion is deferred because finish
    // runs inside a signal of the socket or its timer.
    QSslSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    m_limit->stop();
    socket->abort();
    socket->deleteLater();
    emit checked(result);
}
