/*
 * Asks the service with a single GET whether it knows a context id and reduces the reply to one of
 * four outcomes. send() starts the request, and requestDone() sorts the result with the static
 * outcomeOf(), which never looks at the body.
 */
#include "checkcontext.h"

Q_LOGGING_CATEGORY(webservice::request::checkContextLogging, "ch.orlaxe.vumo.vumoui.checkcontext")

namespace webservice {
namespace request {

CheckContext::CheckContext(const QString &baseUrl, const QString &contextId, QNetworkAccessManager *manager,
                           QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_contextId(contextId)
    , m_baseUrl(baseUrl)
    , m_call(this, checkContextLogging())
{
}

void CheckContext::send()
{
    const QNetworkRequest request =
        LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/context/") + m_contextId + QStringLiteral("/"));
    QNetworkAccessManager *manager = LocalServiceCall::managerFor(m_manager, request);
    m_call.watch(manager->get(request), &CheckContext::requestDone);
}

CheckContext::Outcome CheckContext::outcomeOf(const Received &received)
{
    // Comes ahead of the status: a reply marked lost or timed out is Failed even if its status is
    // 200 or 404.
    if (received.lost || received.timedOut)
        return Failed;
    if (received.status == 200)
        return Held;
    if (received.status == 404)
        return Missing;
    // Holds only without an HTTP status; a 503 is Failed whatever the network error says.
    if (received.status == 0 && isConnectionFailure(received.error))
        return Unreachable;
    return Failed;
}

void CheckContext::requestDone()
{
    deleteLater();
    m_call.finish();
    const Received &received = m_call.received();
    const Outcome outcome = outcomeOf(received);
    qCDebug(checkContextLogging) << "Context" << m_contextId << outcome << received.status;
    emit done(outcome, outcome == Held || outcome == Missing ? QString() : received.errorText);
}

} // namespace request
} // namespace webservice
