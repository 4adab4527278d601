#pragma once

#include <QByteArray>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVector>

namespace http {
namespace server {

class Connection;

// The answer to one request: headers, then writeHead, then end with the
// body. Nothing goes out before end; once the client has gone away every
// call is a harmless no-op.
class Response : public QObject
{
    Q_OBJECT

public:
    ~Response() override;

    // Sets a header, replacing one of the same name (compared without regard
    // to case). A name or value that could break the header block (CR, LF,
    // NUL, or a name that is not a token) is refused and logged.
    void setHeader(const QString &name, const QString &value);
    // Fixes the status code; only the first call counts.
    void writeHead(int status);
    // Sends status, headers and body and completes the answer; only the
    // first call counts. Without writeHead the status is 200.
    void end(const QByteArray &body = QByteArray());
    // True once end has been called.
    bool isEnded() const { return m_ended; }

private:
    friend class Connection;
    explicit Response(Connection *connection);

    QPointer<Connection> m_connection;
    QVector<QPair<QString, QString>> m_headers;
    int m_status = 0;
    bool m_ended = false;
};

} // namespace server
} // namespace http
