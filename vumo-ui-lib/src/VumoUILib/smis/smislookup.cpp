/*
 * Builds the registry's request address and judges what came back. Lookup::read tests an answer in
 * a fixed order, from lost and failed requests through status and content type to the JSON body,
 * and the first failing test supplies the message. It is static and keeps no state, so an answer
 * can be judged without a request.
 */
#include "smislookup.h"

#include <VumoUILib/buildconstants.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSettings>

namespace smis {

QString defaultUrl()
{
    return QStringLiteral("https://") + VumoUILib::buildconstants::smisHost()
           + QStringLiteral("/smis2-webmed/serviceprovider/");
}

Lookup::Lookup(QObject *owner, const QLoggingCategory &category)
    : m_owner(owner), m_category(category), m_manager(new QNetworkAccessManager(owner)), m_call(owner, category)
{
}

QUrl Lookup::lookupUrl(const QString &findBy, const QString &search)
{
    QUrl url(QSettings().value(urlKey(), defaultUrl()).toString(), QUrl::TolerantMode);
    // Each value fully encoded: "+", "&" or "#" in a search stay part of it.
    url.setQuery(QStringLiteral("findBy=") + QString::fromLatin1(QUrl::toPercentEncoding(findBy))
                 + QStringLiteral("&search=") + QString::fromLatin1(QUrl::toPercentEncoding(search)));
    return url;
}

void Lookup::finish()
{
    m_call.finish();
}

Lookup::Answer Lookup::read(const webservice::request::Received &received, const char *context,
                            const QLoggingCategory &category)
{
    Answer answer;
    // Transport failures are handled before the status, so they aren't reported as an unexpected
    // response.
    if (received.lost) {
        answer.message = QCoreApplication::translate(context, "Request lost.");
        return answer;
    }
    if (received.failed()) {
        answer.message = received.timedOut ? QCoreApplication::translate(context, "Request timed out.")
                                            : received.errorText;
        qCInfo(category) << "Error when fetching ZSR";
        qCDebug(category).noquote() << answer.message;
        return answer;
    }
    const int status = received.status;
    // Redirects are not followed by send, so a 302 also ends here, as "Unexpected response 302."
    if (status != 200) {
        answer.message = QCoreApplication::translate(context, "Unexpected response %1.").arg(status);
        qCWarning(category).noquote() << answer.message;
        qCDebug(category).noquote() << QString::fromUtf8(received.body);
        return answer;
    }
    const QString contentType = received.contentTypeText();
    const QByteArray &body = received.body;
    // Searching within the text lets additions pass, such as "application/json; charset=utf-8".
    if (!contentType.contains(QLatin1String("application/json"))) {
        answer.message = QCoreApplication::translate(context, "Unexpected response format %1.").arg(contentType);
        qCWarning(category).noquote() << answer.message;
        qCDebug(category).noquote() << QString::fromUtf8(body);
        return answer;
    }
    answer.ok = true;
    // Each step yields an empty value when its input doesn't fit, so a malformed body or a missing
    // "data" array counts as success with no entries.
    answer.entries = QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toArray();
    return answer;
}

} // namespace smis
