/*
 * Posts credential variables to one context of the local service. The constructor serialises the
 * body, send either refuses the address or starts the upload, and requestDone passes the reply
 * through the shared LocalServiceCall to the object's signals.
 */
#include "publishcredentials.h"

#include "structure/request/publishcredentials.h"

#include <VumoUILib/webservice/localservice.h>

#include <QJsonDocument>
#include <VumoUILib/util/securebase.h>

Q_LOGGING_CATEGORY(webservice::request::publishCredentialsLogging, "ch.orlaxe.vumo.vumoui.publishcredentials")

namespace webservice {
namespace request {

PublishCredentials::PublishCredentials(const QString &baseUrl, const QString &contextId,
                                       const QVector<structure::content::CredentialVariable> &credentials,
                                       QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_contextId(contextId)
    , m_baseUrl(baseUrl)
    , m_body(structure::request::PublishCredentials::create(credentials.toList()).toJson())
    , m_call(this, publishCredentialsLogging())
{
}

void PublishCredentials::send()
{
    QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/context/") + m_contextId
                                                               + QStringLiteral("/credentials/"));
    // Published keys and pass phrases: plain HTTP only where a test allows it.
    if (!localServiceAllowsUnsafeHttp()
        && securebase::refuses(request.url(), localServiceProtocolKey(), publishCredentialsLogging())) {
        // The refusal returns before the body is handed to upload or post, so no credential leaves
        // the process on this path.
        securebase::report(this, &PublishCredentials::error, localServiceProtocolKey());
        return;
    }
    qCDebug(publishCredentialsLogging) << "Send post to:" << request.url();
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // post reads from this device while the transfer runs, so the buffer has to stay open and
    // alive until the reply has finished.
    m_buffer = m_call.upload(m_body);
    QNetworkAccessManager *manager = LocalServiceCall::managerFor(m_manager, request);
    m_call.watch(manager->post(request, m_buffer), &PublishCredentials::requestDone);
}

void PublishCredentials::waitForFinished(int msecs)
{
    // The finished state is passed along so that a wait begun after the answer can be told apart
    // from one that still has to wait.
    LocalServiceCall::waitForAnswer(this, m_call.isFinished(), msecs);
}

void PublishCredentials::requestDone()
{
    // Deletion is deferred to the event loop, which leaves m_call and the signals usable for the
    // rest of this slot.
    deleteLater();
    m_call.finish();
    const LocalServiceCall::Answer answer = m_call.judge(QString());
    LocalServiceCall::report(this, answer);
}

} // namespace request
} // namespace webservice
