#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

namespace http {
namespace server {

class Connection;

// One HTTP request as the server received it. Created by the server once the
// method, target and headers are known; the body follows. Lives on the
// server's thread and is handed around as QSharedPointer.
class Request : public QObject
{
    Q_OBJECT

public:
    // Numbered as route tables and filters compare them.
    enum HttpMethod {
        HTTP_DELETE = 0,
        HTTP_GET = 1,
        HTTP_HEAD = 2,
        HTTP_POST = 3,
        HTTP_PUT = 4,
        HTTP_CONNECT = 5,
        HTTP_OPTIONS = 6,
    };
    Q_ENUM(HttpMethod)

    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    ~Request() override;

    HttpMethod method() const { return m_method; }
    // The request target as received: a relative URL with path and query.
    const QUrl &url() const { return m_url; }
    // Value of the named header, matched without regard to case; repeated
    // headers are joined with ", ". Empty when absent.
    QString header(const QString &name) const;

    // Keep the body as it arrives, so body() holds all of it once end() fired.
    // Without this call the body is read and dropped; a request that carries
    // no body keeps none either way.
    void storeBody();
    const QByteArray &body() const { return m_body; }

    // True when the request arrived over TLS.
    bool isSecure() const { return m_secure; }

signals:
    // The request, body included, has been received completely.
    void end();
    // The connection went before this exchange was complete: the client left,
    // timed out, or the request was refused part-way. end() will not follow
    // and no answer can reach the client; whoever waits on the request should
    // let it go now. Emitted at most once.
    void aborted();

private:
    friend class Connection;
    Request(HttpMethod method, const QUrl &url, const HeaderList &headers, bool hasBody, bool secure);
    void appendBody(const char *data, size_t length);

    HttpMethod m_method;
    QUrl m_url;
    HeaderList m_headers; // names in lower case
    QByteArray m_body;
    bool m_hasBody;
    bool m_secure;
    bool m_storeBody = false;
};

} // namespace server
} // namespace http
