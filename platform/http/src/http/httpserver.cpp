#include "httpserver.h"

#include "http/server/connection_p.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

namespace http {
namespace {
// Pause before accepting again after accepting failed (out of descriptors).
constexpr int kAcceptRetryDelay = 250;
} // namespace

class HttpServer::Listener : public QTcpServer
{
public:
    explicit Listener(HttpServer *server)
        : QTcpServer(server)
        , m_server(server)
    {
    }

protected:
    void incomingConnection(qintptr socketDescriptor) override
    {
        if (m_server->admitConnection(socketDescriptor))
            m_server->incomingConnection(socketDescriptor);
    }

private:
    HttpServer *m_server;
};

HttpServer::HttpServer(QObject *parent)
    : QObject(parent)
    , m_listener(new Listener(this))
{
    // Lets newRequest travel through queued connections and QVariant, where
    // the pointers also convert to QObject*.
    qRegisterMetaType<QSharedPointer<http::server::Request>>("QSharedPointer<http::server::Request>");
    qRegisterMetaType<QSharedPointer<http::server::Response>>("QSharedPointer<http::server::Response>");
    // Qt stops accepting for good after an error such as running out of
    // descriptors; the server must come back once some are free again.
    connect(m_listener, &QTcpServer::acceptError, this, &HttpServer::onAcceptError);
}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    if (!m_listener->listen(address, port)) {
        qCWarning(httpServerLogging) << "Cannot listen on" << address.toString() << port << ":" << m_listener->errorString();
        return false;
    }
    qCDebug(httpServerLogging) << "Listening on" << address.toString() << m_listener->serverPort();
    return true;
}

bool HttpServer::listen(qint64 socketDescriptor, const QHostAddress &address, qint16 port)
{
    if (!m_listener->setSocketDescriptor(qintptr(socketDescriptor))) {
        qCWarning(httpServerLogging) << "Cannot serve on descriptor" << socketDescriptor << "for" << address.toString()
                                     << port << ":" << m_listener->errorString();
        return false;
    }
    qCDebug(httpServerLogging) << "Serving on descriptor" << socketDescriptor << "for" << address.toString() << port;
    return true;
}

int HttpServer::serverError() const
{
    return int(m_listener->serverError());
}

QString HttpServer::serverErrorString() const
{
    return m_listener->errorString();
}

quint16 HttpServer::serverPort() const
{
    return m_listener->serverPort();
}

void HttpServer::setMaxHeaderSize(int bytes)
{
    m_maxHeaderSize = bytes;
}

void HttpServer::setMaxBodySize(qint64 bytes)
{
    m_maxBodySize = bytes;
}

void HttpServer::setIdleTimeout(int milliseconds)
{
    m_idleTimeout = milliseconds;
}

void HttpServer::setHeaderTimeout(int milliseconds)
{
    m_headerTimeout = milliseconds;
}

void HttpServer::setMaxConnections(int connections)
{
    m_maxConnections = connections;
}

bool HttpServer::admitConnection(qintptr socketDescriptor)
{
    m_acceptFailing = false;
    if (m_connections < m_maxConnections) {
        m_atCapacity = false;
        return true;
    }
    if (!m_atCapacity)
        qCWarning(httpServerLogging) << "Open connections reached" << m_maxConnections << "; new ones are closed.";
    m_atCapacity = true;
    ::close(int(socketDescriptor));
    return false;
}

void HttpServer::onAcceptError()
{
    if (m_acceptPaused)
        return;
    m_acceptPaused = true;
    // Once per episode: a lasting shortage would otherwise fill the log.
    if (!m_acceptFailing)
        qCWarning(httpServerLogging).noquote() << "Cannot accept connections:" << m_listener->errorString()
                                               << "- trying again shortly.";
    m_acceptFailing = true;
    QTimer::singleShot(kAcceptRetryDelay, m_listener, [this] {
        m_acceptPaused = false;
        m_listener->resumeAccepting();
    });
}

void HttpServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        qCWarning(httpServerLogging) << "Cannot take connection:" << socket->errorString();
        delete socket;
        ::close(int(socketDescriptor));
        return;
    }
    serveConnection(socket);
}

void HttpServer::serveConnection(QTcpSocket *socket)
{
    // An answer that leaves in more than one piece (a large one through TLS)
    // must not wait for the client's delayed acknowledgement of the first.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto *connection =
        new server::Connection(socket, {m_maxHeaderSize, m_maxBodySize, m_idleTimeout, m_headerTimeout}, this);
    connect(connection, &server::Connection::newRequest, this, &HttpServer::newRequest);
    ++m_connections;
    connect(connection, &QObject::destroyed, this, [this] { --m_connections; });
}

} // namespace http
