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
    deleteLater();
    m_call.finish();
    QNetworkReply *reply = m_call.reply();
    // Failures go by the shared rules; an answer counts only with 200,
    // whatever its body and content type.
    if (reply && !m_call.hasTimedOut() && reply->error() == QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200) {
            qCDebug(GetHinClientStatusLogging) << "Response had http code 200";
            emit done(Available);
            return;
        }
        const QString message = tr("Unexpected response %1.").arg(status);
        qCWarning(GetHinClientStatusLogging).noquote() << message;
        qCDebug(GetHinClientStatusLogging).noquote() << reply->readAll();
        emit error(message);
        return;
    }
    emit error(m_call.judge(QStringLiteral("Error encountered getting the HIN client status.")).message);
}
