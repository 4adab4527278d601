#include "accesscontrolfilter.h"

#include <orlaxe/system/settings.h>

#include <logvalue.h>

#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(accessControlFilterLogging, "ch.orlaxe.vumo-service.accessfilter")

using http::server::Request;
using http::server::Response;

namespace {

void refuse(const QSharedPointer<Response> &response)
{
    response->writeHead(401);
    response->end(QByteArrayLiteral("Unauthorised."));
}

// What browsers say about a request's source (Sec-Fetch-*). Programs send
// none of it and pass. Only a top-level navigation may come from another
// site: the user followed a link or typed the address.
bool isCrossSiteSubresource(const Request &request)
{
    if (request.header(QStringLiteral("Sec-Fetch-Site")).compare(QLatin1String("cross-site"), Qt::CaseInsensitive) != 0)
        return false;
    const bool navigation =
        request.header(QStringLiteral("Sec-Fetch-Mode")).compare(QLatin1String("navigate"), Qt::CaseInsensitive) == 0;
    const QString destination = request.header(QStringLiteral("Sec-Fetch-Dest"));
    const bool topLevel = destination.isEmpty() || destination.compare(QLatin1String("document"), Qt::CaseInsensitive) == 0;
    return !(navigation && topLevel && request.method() == Request::HTTP_GET);
}

} // namespace

AccessControlFilter::AccessControlFilter(QStringList acceptedDomains)
{
    for (const QString &entry : qAsConst(acceptedDomains)) {
        const QString text = entry.trimmed();
        if (text.isEmpty())
            continue;
        // Checked on its own first, so it cannot close the group it is put in.
        if (!QRegularExpression(text).isValid()) {
            qCWarning(accessControlFilterLogging) << "Accepted domain" << text << "is not a valid regular expression; ignored.";
            continue;
        }
        // A look-alike such as "evilexample.ch" must not pass for "example.ch".
        QRegularExpression expression(QRegularExpression::anchoredPattern(QStringLiteral("(?:.*\\.)?(?:") + text + QLatin1Char(')')));
        m_acceptedDomains.push_back({text, expression});
    }
}

QStringList AccessControlFilter::acceptedDomains(const orlaxe::system::Settings &settings)
{
    const QVariant value = settings.value(QStringLiteral("ch.orlaxe.vumo-service/acceptedDomains"));
    if (!value.isValid()) {
        qCInfo(accessControlFilterLogging) << "No accepted domains configured; browser origins are refused.";
        return QStringList();
    }
    return value.toStringList();
}

AccessControlFilter::OriginCheck AccessControlFilter::checkOrigin(const QString &origin)
{
    // A browser sends the same origin with every request of a page.
    const auto known = m_checkedOrigins.constFind(origin);
    if (known != m_checkedOrigins.constEnd())
        return known.value();
    OriginCheck check;
    const QUrl url = QUrl::fromUserInput(origin);
    check.valid = url.isValid();
    if (check.valid) {
        check.host = url.host(QUrl::FullyDecoded);
        const auto accepted = std::find_if(m_acceptedDomains.cbegin(), m_acceptedDomains.cend(),
                                           [&check](const Pattern &pattern) { return pattern.expression.match(check.host).hasMatch(); });
        if (accepted != m_acceptedDomains.cend())
            check.pattern = int(accepted - m_acceptedDomains.cbegin());
    }
    if (m_checkedOrigins.size() >= maxRememberedOrigins)
        m_checkedOrigins.clear();
    m_checkedOrigins.insert(origin, check);
    return check;
}

bool AccessControlFilter::filterProcess(QSharedPointer<Request> request, QSharedPointer<Response> response)
{
    const QString origin = request->header(QStringLiteral("Origin"));
    if (origin.isEmpty() && isCrossSiteSubresource(*request)) {
        // An image, form or no-cors fetch on another site's page: the browser
        // sends no Origin, but says where the request comes from.
        qCDebug(accessControlFilterLogging) << "Cross-site request without an origin denied.";
        refuse(response);
        return false;
    }
    if (!origin.isEmpty()) {
        const OriginCheck check = checkOrigin(origin);
        if (!check.valid) {
            qCDebug(accessControlFilterLogging).noquote() << "Invalid origin" << logvalue::text(origin, 256);
            refuse(response);
            return false;
        }
        if (check.pattern < 0) {
            qCDebug(accessControlFilterLogging).noquote() << "Request to host" << logvalue::text(check.host, 256)
                                                          << "denied.";
            refuse(response);
            return false;
        }
        qCDebug(accessControlFilterLogging).noquote() << "Allowing CORS for host" << logvalue::text(check.host, 256)
                                                      << "fitting" << m_acceptedDomains[size_t(check.pattern)].text;
    }

    response->setHeader(QStringLiteral("Access-Control-Allow-Origin"), origin);
    response->setHeader(QStringLiteral("Access-Control-Allow-Credentials"), QStringLiteral("true"));
    response->setHeader(QStringLiteral("Access-Control-Allow-Methods"), QStringLiteral("DELETE, GET, POST, PUT, OPTIONS"));
    // The answer depends on the origin: a cache must not hand it to another.
    response->setHeader(QStringLiteral("Vary"), QStringLiteral("Origin"));
    const QString requestedHeaders = request->header(QStringLiteral("Access-Control-Request-Headers"));
    if (!requestedHeaders.isEmpty())
        response->setHeader(QStringLiteral("Access-Control-Allow-Headers"), requestedHeaders);

    if (request->method() == Request::HTTP_OPTIONS) {
        response->setHeader(QStringLiteral("Content-Type"), QStringLiteral("text/plain charset=UTF-8"));
        response->writeHead(204);
        response->end(QByteArray());
        return false;
    }
    return true;
}
