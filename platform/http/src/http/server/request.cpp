#include "request.h"

namespace http {
namespace server {

Request::Request(HttpMethod method, const QUrl &url, const HeaderList &headers, bool hasBody, bool secure)
    : m_method(method)
    , m_url(url)
    , m_headers(headers)
    , m_hasBody(hasBody)
    , m_secure(secure)
{
}

Request::~Request() = default;

QString Request::header(const QString &name) const
{
    const QByteArray key = name.toUtf8().toLower();
    QByteArray value;
    bool found = false;
    for (const auto &entry : m_headers) {
        if (entry.first != key)
            continue;
        if (found)
            value += ", ";
        value += entry.second;
        found = true;
    }
    return QString::fromUtf8(value);
}

void Request::storeBody()
{
    m_storeBody = m_hasBody;
}

void Request::appendBody(const char *data, size_t length)
{
    if (m_storeBody)
        m_body.append(data, int(length));
}

} // namespace server
} // namespace http
