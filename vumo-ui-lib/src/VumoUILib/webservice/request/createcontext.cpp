/*
 * Posts a JSON document to the service and reports the outcome as done or error. The constructor
 * turns the document into bytes, send() uploads them from a buffer, and requestDone() judges the
 * reply and reports it.
 */
#include "createcontext.h"

Q_LOGGING_CATEGORY(webservice::request::createContextLogging, "ch.orlaxe.vumo.vumoui.createcontext")

namespace webservice {
namespace request {

CreateContext::CreateContext(const QString &baseUrl, const QJsonDocument &document, QNetworkAccessManager *manager,
                             QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_baseUrl(baseUrl)
    , m_body(document.toJson())
    , m_call(this, createContextLogging())
{
}

void CreateContext::send()
{
    QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/context/"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // post() reads from this device while the request runs, so the buffer must stay open and alive
    // until the reply has finished.
    m_buffer = m_call.upload(m_body);
    QNetworkAccessManager *manager = LocalServiceCall::managerFor(m_manager, request);
    m_call.watch(manager->post(request, m_buffer), &CreateContext::requestDone);
}

void CreateContext::waitForFinished(int msecs)
{
    LocalServiceCall::waitForAnswer(this, m_call.isFinished(), msecs);
}

void CreateContext::requestDone()
{
    deleteLater();
    m_call.finish();
    const LocalServiceCall::Answer answer = m_call.judge(QStringLiteral("Error encountered setting the context."));
    LocalServiceCall::report(this, answer);
}

} // namespace request
} // namespace webservice
