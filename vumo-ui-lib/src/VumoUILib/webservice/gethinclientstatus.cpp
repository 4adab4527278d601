/*
 * Asks the HIN client on the loopback address for its status and reduces the answer to available
 * or an error text. send() starts the GET, and requestDone() finishes the call and emits one
 * signal from what readAnswer() made of it. The only status value ever emitted is Available; a
 * client that cannot be reached shows up as an error.
 */
#include "gethinclientstatus.h"

#include <VumoUILib/webservice/localservice.h>

Q_LOGGING_CATEGORY(GetHinClientStatusLogging, "ch.orlaxe.vumo.vumoui.gethinclientstatus")

using webservice::request::LocalServiceCall;

int webservice::hinClientPort()
{
    return portSetting(hinClientPortKey(), defaultHinClientPort());
}

GetHinClientStatus::GetHinClientStatus(int port, QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager), m_port(port), m_call(this, GetHinClientStatusLogging())
{
}

void GetHinClientStatus::send()
{
    const QNetworkRequest request =
        LocalServiceCall::networkRequest(QStringLiteral("http://127.0.0.1:%1/clientapi/status").arg(m_port));
    qCDebug(GetHinClientStatusLogging).noquote() << "Sending HIN client status request at " + request.url().toString();
    m_call.watch(m_manager->get(request), &GetHinClientStatus::requestDone);
}

void GetHinClientStatus::requestDone()
{
    // Deletion waits for the event loop, so the members and signals used below are still valid.
    deleteLater();
    m_call.finish();
    const webservice::request::Reading<HinClientStatus> reading = readAnswer(m_call.answerToRead());
    if (reading.ok)
        emit done(reading.value);
    else
        emit error(reading.error);
}

webservice::request::Reading<HinClientStatus> GetHinClientStatus::readAnswer(
    const webservice::request::Received &received)
{
    webservice::request::Reading<HinClientStatus> reading;
    // Failures go by the shared rules; an answer counts only with 200,
    // whatever its body and content type.
    if (!received.failed()) {
        if (received.status == 200) {
            qCDebug(GetHinClientStatusLogging) << "Response had http code 200";
            reading.ok = true;
            reading.value = Available;
            return reading;
        }
        // Reached by replies without a network error but with another status: 204 gives
        // "Unexpected response 204."
        reading.error = tr("Unexpected response %1.").arg(received.status);
        qCWarning(GetHinClientStatusLogging).noquote() << reading.error;
        qCDebug(GetHinClientStatusLogging).noquote() << received.body;
        return reading;
    }
    // Only the message is taken from the shared verdict, as a failed reply has no status value to
    // deliver.
    reading.error = LocalServiceCall::judge(received, staticMetaObject.className(), GetHinClientStatusLogging(),
                                            QStringLiteral("Error encountered getting the HIN client status."))
                        .message;
    return reading;
}
