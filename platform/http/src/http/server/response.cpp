#include "response.h"

#include "connection_p.h"

namespace http {
namespace server {
namespace {

bool isTokenChar(QChar c)
{
    if (c.unicode() > 0x7e || c.unicode() <= 0x20)
        return false;
    return c.isLetterOrNumber() || QStringLiteral("!#$%&'*+-.^_`|~").contains(c);
}

bool isValidName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

bool isValidValue(const QString &value)
{
    for (const QChar c : value) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    }
    return true;
}

} // namespace

Response::Response(Connection *connection)
    : m_connection(connection)
{
}

Response::~Response() = default;

void Response::setHeader(const QString &name, const QString &value)
{
    if (m_ended) {
        qCWarning(httpServerLogging) << "Header" << name << "set after the response ended; ignored.";
        return;
    }
    // A line break would let the value start a header or body of its own.
    if (!isValidName(name) || !isValidValue(value)) {
        qCWarning(httpServerLogging) << "Refusing response header" << name << "with a line break or an invalid name.";
        return;
    }
    for (auto &header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_headers.append(qMakePair(name, value));
}

void Response::writeHead(int status)
{
    if (m_status != 0 || m_ended) {
        qCWarning(httpServerLogging) << "Status" << status << "ignored; the response already has one.";
        return;
    }
    if (status < 100 || status > 999) {
        qCWarning(httpServerLogging) << "Invalid status" << status << "replaced by 500.";
        status = 500;
    }
    m_status = status;
}

void Response::end(const QByteArray &body)
{
    if (m_ended) {
        qCWarning(httpServerLogging) << "Response ended twice; the second body is dropped.";
        return;
    }
    m_ended = true;
    if (m_status == 0)
        m_status = 200;
    if (m_connection)
        m_connection->send(this, m_status, m_headers, body);
    else
        qCDebug(httpServerLogging) << "Client went away before the response was ready; dropped.";
}

} // namespace server
} // namespace http
