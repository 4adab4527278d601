/*
 * Posts the ids of consumed messages and reports the messages that the answer holds. The
 * constructor prepares the body, send starts the call, and requestDone passes the received answer
 * and the caller's run of failures to the static readAnswer, whose result is reported as a signal.
 */
#include "synchronizemessages.h"

#include <VumoUILib/webservice/pollmessageevent.h>

#include <structure/request/messageconsumption.h>

Q_LOGGING_CATEGORY(SynchronizeMessagesLogging, "ch.orlaxe.vumo.vumoui.synchronizemessages")

using webservice::request::LocalServiceCall;

// The consumption is serialised while the members are initialised, so the reference need not
// outlive the constructor.
SynchronizeMessages::SynchronizeMessages(const QString &baseUrl,
                                         const structure::content::MessageConsumption &consumption,
                                         QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_baseUrl(baseUrl)
    , m_body(structure::request::MessageConsumption::create(consumption).toJson())
    , m_call(this, SynchronizeMessagesLogging())
{
}

void SynchronizeMessages::send()
{
    QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/message"));
    qCDebug(SynchronizeMessagesLogging).noquote() << "Sending request to url " + request.url().toString();
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The network manager reads the body from this device while sending, so the buffer has to stay
    // alive until the reply has finished.
    m_buffer = m_call.upload(m_body);
    QNetworkAccessManager *manager = LocalServiceCall::managerFor(m_manager, request);
    m_call.watch(manager->post(request, m_buffer), &SynchronizeMessages::requestDone);
}

void SynchronizeMessages::requestDone()
{
    deleteLater();
    m_call.finish();
    LocalServiceCall::report(this, readAnswer(m_call.answerToRead(), m_call.failureRun()));
}

webservice::request::Reading<SynchronizeMessages::Result, SynchronizeMessages::Error> SynchronizeMessages::readAnswer(
    const webservice::request::Received &received, webservice::request::FailureRun *run)
{
    const QString infoText = QStringLiteral("Error encountered synchronizing messages.");
    // The run goes to both steps, since an answer can fail by the shared rules or later, when its
    // body is read as messages. The empty Inspect only fills the place before the run.
    return webservice::readMessageAnswer<SynchronizeMessages>(
        LocalServiceCall::judge(received, staticMetaObject.className(), SynchronizeMessagesLogging(), infoText,
                                LocalServiceCall::Inspect(), run),
        SynchronizeMessagesLogging(), infoText, run);
}
