/*
 * Fetches the service's contexts as a JSON array. The address is built from the configured host
 * and port at each send(), and the manager is a child of the request, so it goes when the request
 * deletes itself. requestDone() passes the answer to the static readAnswer(), which separates a
 * failed request from a body that merely holds no array.
 */
#include "getcontextlist.h"

#include <VumoUILib/webservice/localservice.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <VumoUILib/util/personallog.h>

Q_LOGGING_CATEGORY(webservice::request::getContextListLogging, "ch.orlaxe.vumo.vumoui.getcontextlist")

namespace webservice {
namespace request {

GetContextList::GetContextList(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_call(this, getContextListLogging())
{
}

void GetContextList::send()
{
    QUrl address;
    address.setScheme(QStringLiteral("http"));
    address.setHost(localServiceHost());
    address.setPort(localServicePort());
    // QUrl writes an address with an empty path without a trailing slash, so the join has exactly
    // one. It also puts the brackets around an IPv6 host.
    const QNetworkRequest request = LocalServiceCall::networkRequest(address.toString() + QStringLiteral("/context/"));
    QNetworkAccessManager *manager = LocalServiceCall::managerFor(m_manager, request);
    m_call.watch(manager->get(request), &GetContextList::requestDone);
}

void GetContextList::requestDone()
{
    deleteLater();
    m_call.finish();
    LocalServiceCall::report(this, readAnswer(m_call.answerToRead()));
}

Reading<QJsonArray> GetContextList::readAnswer(const Received &received)
{
    Reading<QJsonArray> reading;
    const LocalServiceCall::Answer answer = LocalServiceCall::judge(
        received, staticMetaObject.className(), getContextListLogging(),
        QStringLiteral("Error encountered querying the context."), [](const QString &contentType, const QByteArray &body) {
            qCDebug(getContextListLogging) << "Request finished.";
            qCDebug(getContextListLogging).noquote() << "Content type header: " + contentType;
            qCDebug(getContextListLogging).noquote() << "Content: " + personallog::masked(body);
        });
    if (!answer.ok) {
        reading.error = answer.message;
        return reading;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
    // Not an error for the caller: array() of a null document is empty, so the reading below still
    // succeeds, with no contexts.
    if (document.isNull()) {
        qCWarning(getContextListLogging).noquote() << "Could not parse JSON document. " + parseError.errorString()
                                                   << QString::fromLatin1(answer.body);
    }
    reading.ok = true;
    // An object such as {"a": 1} parses but is no array, so it gives [] without the warning above.
    reading.value = document.array();
    return reading;
}

} // namespace request
} // namespace webservice
