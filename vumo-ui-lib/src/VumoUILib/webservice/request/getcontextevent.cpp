/*
 * Waits in a single GET for a context to change and ends in the whole context, an error or an
 * expiry. send() hands the reply to m_call and also listens for network errors itself.
 * requestDone() settles an expiry first and gives anything else to readAnswer(). An object serves
 * one poll and then deletes itself, so following a context takes a new object for each round.
 */
#include "getcontextevent.h"

#include <QJsonDocument>

Q_LOGGING_CATEGORY(webservice::request::getContextEventLogging, "ch.orlaxe.vumo.vumoui.getcontextevent")

namespace webservice {
namespace request {

GetContextEvent::GetContextEvent(const QString &baseUrl, const QString &contextId, QNetworkAccessManager *manager,
                                 QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_contextId(contextId)
    , m_baseUrl(baseUrl)
    , m_call(this, getContextEventLogging(), defaultPollLimit)
{
    m_call.setLongPoll(true);
}

void GetContextEvent::send()
{
    const QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/context/")
                                                                     + m_contextId + QStringLiteral("/event/"));
    QNetworkReply *reply = LocalServiceCall::managerFor(m_manager, request)->get(request);
    m_call.watch(reply, &GetContextEvent::requestDone);
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply] {
        // An expired poll is no failure.
        if (!m_call.hasTimedOut())
            emit error(replyErrorText(reply));
    });
}

void GetContextEvent::requestDone()
{
    deleteLater();
    m_call.finish();
    // This branch leaves the failure run alone: an expiry is neither counted as a failure nor
    // reported to the run as a success.
    if (m_call.hasTimedOut()) {
        qCDebug(getContextEventLogging) << "No change within the poll's limit.";
        emit expired();
        return;
    }
    LocalServiceCall::report(this, readAnswer(m_call.answerToRead(), m_call.failureRun()));
}

Reading<QJsonObject> GetContextEvent::readAnswer(const Received &received, FailureRun *run)
{
    // The address in the text tells polls on different contexts apart.
    return LocalServiceCall::object(LocalServiceCall::judge(
        received, staticMetaObject.className(), getContextEventLogging(),
        QStringLiteral("Error encountered querying the context with ") + received.url.toString(),
        LocalServiceCall::Inspect(), run));
}

} // namespace request
} // namespace webservice
