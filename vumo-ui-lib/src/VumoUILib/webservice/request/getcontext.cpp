/*
 * Reads one context, either through signals or as a blocking call built on those same signals.
 * Both ways run through send(), requestDone() and the static readAnswer(); execute() only adds a
 * local event loop that ends with the first outcome.
 */
#include "getcontext.h"

#include <QEventLoop>
#include <QJsonDocument>

Q_LOGGING_CATEGORY(webservice::request::getContextLogging, "ch.orlaxe.vumo.vumoui.getcontext")

namespace webservice {
namespace request {

GetContext::GetContext(const QString &baseUrl, const QString &contextId, QNetworkAccessManager *manager,
                       QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_contextId(contextId)
    , m_baseUrl(baseUrl)
    , m_call(this, getContextLogging())
{
}

void GetContext::send()
{
    const QNetworkRequest request =
        LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/context/") + m_contextId + QStringLiteral("/"));
    QNetworkAccessManager *manager = LocalServiceCall::managerFor(m_manager, request);
    m_call.watch(manager->get(request), &GetContext::requestDone);
}

QJsonObject GetContext::execute()
{
    QEventLoop loop;
    QJsonObject result;
    // Connected to the loop, so nothing reaches the two locals once it is gone.
    connect(this, &GetContext::done, &loop, [&result, &loop](const QJsonObject &object) {
        result = object;
        loop.quit();
    });
    // A failure, the time-out among them, ends the wait too, with {}.
    connect(this, &GetContext::error, &loop, &QEventLoop::quit);
    // The request can be deleted during the wait, for instance together with its parent; without
    // this connection the loop would then never end.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Sent after the connections are made, so that no signal is missed. The outcome has to come
    // from the running loop, as a quit() before exec() has no effect.
    send();
    loop.exec();
    // Only a local is touched after the loop, because this object may be gone by now.
    return result;
}

void GetContext::requestDone()
{
    deleteLater();
    m_call.finish();
    LocalServiceCall::report(this, readAnswer(m_call.answerToRead()));
}

Reading<QJsonObject> GetContext::readAnswer(const Received &received)
{
    return LocalServiceCall::object(LocalServiceCall::judge(received, staticMetaObject.className(), getContextLogging(),
                                                            QStringLiteral("Error encountered querying the context.")));
}

} // namespace request
} // namespace webservice
