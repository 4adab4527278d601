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

Lookup::Answer Lookup::finish()
{
    m_call.finish();
    Answer answer;
    QNetworkReply *reply = m_call.reply();
    const char *context = m_owner->metaObject()->className();
    if (!reply) {
        answer.message = QCoreApplication::translate(context, "Request lost.");
        return answer;
    }
    if (m_call.hasTimedOut() || reply->error() != QNetworkReply::NoError) {
        answer.message = m_call.hasTimedOut() ? QCoreApplication::translate(context, "Request timed out.")
                                              : reply->errorString();
        qCInfo(m_category) << "Error when fetching ZSR";
        qCDebug(m_category).noquote() << answer.message;
        return answer;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        answer.message = QCoreApplication::translate(context, "Unexpected response %1.").arg(status);
        qCWarning(m_category).noquote() << answer.message;
        qCDebug(m_category).noquote() << QString::fromUtf8(reply->readAll());
        return answer;
    }
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QByteArray body = reply->readAll();
    if (!contentType.contains(QLatin1String("application/json"))) {
        answer.message = QCoreApplication::translate(context, "Unexpected response format %1.").arg(contentType);
        qCWarning(m_category).noquote() << answer.message;
        qCDebug(m_category).noquote() << QString::fromUtf8(body);
        return answer;
    }
    answer.ok = true;
    answer.entries = QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toArray();
    return answer;
}

} // namespace smis
