#include "getmyvstatus.h"

#include <structure/jsondocument/j4pluginmyvstatus.h>

#include <QJsonDocument>

Q_LOGGING_CATEGORY(getMyvStatusLogging, "ch.orlaxe.vumo.vumoui.getmyvstatus")

using webservice::request::LocalServiceCall;

GetMyvStatus::GetMyvStatus(const QString &baseUrl, QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager), m_baseUrl(baseUrl), m_call(this, getMyvStatusLogging())
{
}

void GetMyvStatus::send()
{
    const QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/myvaccines/status/"));
    QNetworkReply *reply = m_manager->get(request);
    m_call.watch(reply, &GetMyvStatus::requestDone);
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply] {
        emit error(m_call.hasTimedOut() ? tr("Request timed out.") : reply->errorString());
    });
}

void GetMyvStatus::requestDone()
{
    deleteLater();
    m_call.finish();
    const LocalServiceCall::Answer answer =
        m_call.judge(QStringLiteral("Error encountered querying the vaccination-record status."));
    if (!answer.ok) {
        emit error(answer.message);
        return;
    }
    const std::optional<j4::plugin::myv::Status> status =
        structure::jsondocument::J4PluginMyvStatus::parse(QJsonDocument::fromJson(answer.body));
    if (!status) {
        emit error(tr("Could not parse status from content."));
        return;
    }
    emit success({status->pluginStatus, status->checkSettingsStatus, status->synchronizing});
}
