/*
 * Sends a JSON document to one context of the local service with PUT. The body is fixed by the
 * constructor, send builds the address and starts the transfer, and requestDone judges the reply
 * and reports it through the object's signals.
 */
#include "setcontext.h"

Q_LOGGING_CATEGORY(webservice::request::setContextLogging, "ch.orlaxe.vumo.vumoui.setcontext")

namespace webservice {
namespace request {

SetContext::SetContext(const QString &baseUrl, const QString &contextId, const QJsonDocument &document,
                       QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_contextId(contextId)
    , m_baseUrl(baseUrl)
    , m_body(document.toJson())
    , m_call(this, setContextLogging())
{
}

void SetContext::send()
{
    QNetworkRequest request =
        LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/context/") + m_contextId + QStringLiteral("/"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The buffer must outlive this method, because put reads from it until the reply has finished.
    m_buffer = m_call.upload(m_body);
    QNetworkAccessManager *manager = LocalServiceCall::managerFor(m_manager, request);
    m_call.watch(manager->put(request, m_buffer), &SetContext::requestDone);
}

void SetContext::waitForFinished(int msecs)
{
    LocalServiceCall::waitForAnswer(this, m_call.isFinished(), msecs);
}

void SetContext::requestDone()
{
    // Safe to schedule first: the object is destroyed by the event loop, after the answer below
    // has been reported.
    deleteLater();
    m_call.finish();
    const LocalServiceCall::Answer answer = m_call.judge(QStringLiteral("Error encountered setting the context."));
    LocalServiceCall::report(this, answer);
}

} // namespace request
} // namespace webservice
