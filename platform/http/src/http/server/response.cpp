#include "response.h"

#include "connection_p.h"

#include <array>

namespace http {
namespace server {
namespace {

bool isTokenChar(QChar c)
{
    // Letters, digits and the punctuation a header name may hold.
    static const auto table = [] {
        std::array<bool, 128> allowed{};
        for (int c = '0'; c <= '9'; ++c)
            allowed[size_t(c)] = true;
        for (int c = 'a'; c <= 'z'; ++c)
            allowed[size_t(c)] = allowed[size_t(c - 'a' + 'A')] = true;
        for (const char c : {'!', '#', '$', '%', '&', '\'', '*', '+', '-', '.', '^', '_', '`', '|', '~'})
            allowed[size_t(c)] = true;
        return allowed;
    }();
    return c.unicode() < table.size() && table[c.unicode()];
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

// Header names are tokens, plain ASCII: compared without regard to case.
bool sameName(const QString &left, const QString &right)
{
    if (left.size() != right.size())
        return false;
    const QChar *a = left.constData();
    const QChar *b = right.constData();
    for (int i = 0; i < left.size(); ++i) {
        ushort x = a[i].unicode();
        ushort y = b[i].unicode();
        if (x >= 'A' && x <= 'Z')
            x = ushort(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = ushort(y - 'A' + 'a');
        if (x != y)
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
        if (sameName(header.first, name)) {
            header.second = value;
            return;
        }
    }
    if (m_headers.isEmpty())
        m_headers.reserve(8);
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
