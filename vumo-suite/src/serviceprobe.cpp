#include "serviceprobe.h"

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
    // Only whether a TLS server answers counts here: nothing is sent, so
    // its certificate is the library's to verify, not the probe's.
    m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    m_socket->setProxy(QNetworkProxy::NoProxy);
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
    m_limit->start(m_timeLimitMs);
    if (m_tls) {
        m_socket->connectToHostEncrypted(m_host, m_port);
    } else {
        connect(m_socket, &QSslSocket::connected, this, [this] { finish(Result::Answers); });
        m_socket->connectToHost(m_host, m_port);
    }
}

void ServiceProbe::finish(Result result)
{
    if (!m_socket)
        return;
    QSslSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    m_limit->stop();
    socket->abort();
    socket->deleteLater();
    emit checked(result);
}
