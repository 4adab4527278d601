#pragma once

#include "http/server/request.h"
#include "http/server/response.h"

#include <QHostAddress>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class QTcpSocket;

namespace http {

// HTTP/1.1 server: keep-alive, chunked request bodies, limits on header and
// body size, on open connections and on the time headers may take, idle
// connections closed. Raises one newRequest per request on the thread it
// lives in; the response is written once its end is called, which may be
// long after (long polls). A request whose connection goes before its
// exchange completed emits aborted().
class HttpServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultMaxHeaderSize = 64 * 1024;
    static constexpr qint64 DefaultMaxBodySize = 64 * 1024 * 1024;
    static constexpr int DefaultIdleTimeout = 60 * 1000;
    static constexpr int DefaultHeaderTimeout = 60 * 1000;
    static constexpr int DefaultMaxConnections = 1000;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    // Serves on a socket that is already listening (socket activation); the
    // address and port only tell what it is bound to.
    bool listen(qint64 socketDescriptor, const QHostAddress &address, qint16 port);

    // After a failed listen: QAbstractSocket::SocketError and its text.
    int serverError() const;
    QString serverErrorString() const;
    // The port actually bound, useful after listening on port 0.
    quint16 serverPort() const;

    // Request line and headers above this many bytes are answered 431.
    void setMaxHeaderSize(int bytes);
    // Bodies above this many bytes are answered 413.
    void setMaxBodySize(qint64 bytes);
    // Connections with neither traffic nor a request waiting for its answer
    // are closed after this many milliseconds.
    void setIdleTimeout(int milliseconds);
    // A request's line and headers must have arrived this many milliseconds
    // after the connection began waiting for it, however slowly they trickle.
    void setHeaderTimeout(int milliseconds);
    // Connections beyond this many open ones are closed as soon as accepted.
    void setMaxConnections(int connections);
    int connectionCount() const { return m_connections; }

signals:
    void newRequest(QSharedPointer<http::server::Request> request, QSharedPointer<http::server::Response> response);

protected:
    // Wraps an accepted connection in a socket and serves it; the HTTPS
    // server wraps it in an encrypting one.
    virtual void incomingConnection(qintptr socketDescriptor);
    void serveConnection(QTcpSocket *socket);

private:
    class Listener;
    bool admitConnection(qintptr socketDescriptor);
    void onAcceptError();

    Listener *m_listener;
    int m_maxHeaderSize = DefaultMaxHeaderSize;
    qint64 m_maxBodySize = DefaultMaxBodySize;
    int m_idleTimeout = DefaultIdleTimeout;
    int m_headerTimeout = DefaultHeaderTimeout;
    int m_maxConnections = DefaultMaxConnections;
    int m_connections = 0;
    bool m_atCapacity = false;
    bool m_acceptPaused = false;
    bool m_acceptFailing = false;
};

} // namespace http
