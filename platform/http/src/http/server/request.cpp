/*
 * Holds one parsed request, looks up headers in any case and collects the body on demand.
 * Connection has already lower-cased the stored names, so a lookup folds only the asked one. Body
 * bytes are dropped until storeBody is called, so call it while newRequest is being emitted,
 * before parsing goes on to the body.
 */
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

namespace {

// Whether a stored name (lower case) is the asked one in any case; names of
// ASCII letters are compared in place, others as UTF-8 made lower case.
class NameMatcher
{
public:
    explicit NameMatcher(const QString &name) : m_name(name)
    {
        for (const QChar c : name) {
            if (c.unicode() >= 0x80) {
                // Folded by the same QByteArray::toLower that Connection::pushHeader applies to
                // the stored names.
                m_key = name.toUtf8().toLower();
                m_ascii = false;
                break;
            }
        }
    }

    bool matches(const QByteArray &stored) const
    {
        if (!m_ascii)
            return stored == m_key;
        // An ASCII name has one UTF-16 unit per byte, so the sizes compare directly and bound the
        // loop.
        if (stored.size() != m_name.size())
            return false;
        const QChar *name = m_name.constData();
        for (int i = 0; i < stored.size(); ++i) {
            char c = char(name[i].unicode());
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (stored.at(i) != c)
                return false;
        }
        return true;
    }

private:
    // Held by reference: the asked name must outlive the matcher.
    const QString &m_name;
    QByteArray m_key;
    bool m_ascii = true;
};

} // namespace

QString Request::header(const QString &name) const
{
    const NameMatcher key(name);
    QByteArray value;
    bool found = false;
    for (const auto &entry : m_headers) {
        if (!key.matches(entry.first))
            continue;
        // Testing found rather than value counts an empty first entry too: "" then "b" gives ",
        // b".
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
