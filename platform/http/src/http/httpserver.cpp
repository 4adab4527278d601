#include "httpserver.h"

#include "http/server/connection_p.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

namespace http {

class HttpServer::Listener : public QTcpServer
{
public:
    explicit Listener(HttpServer *server)
        : QTcpServer(server)
        , m_server(server)
    {
    }

protected:
    void incomingConnection(qintptr socketDescriptor) override { m_server->incomingConnection(socketDescriptor); }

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
    auto *connection = new server::Connection(socket, {m_maxHeaderSize, m_maxBodySize, m_idleTimeout}, this);
    connect(connection, &server::Connection::newRequest, this, &HttpServer::newRequest);
}

} // namespace http
