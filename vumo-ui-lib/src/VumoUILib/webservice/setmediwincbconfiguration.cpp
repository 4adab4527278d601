/*
 * Sends a configuration as JSON with PUT and reports the one that comes back. The constructor only
 * stores its arguments, send serialises the configuration and starts the call, and requestDone
 * judges the answer and leaves the choice of signal to the helper reportMediWinCBConfiguration.
 */
#include "setmediwincbconfiguration.h"

#include <VumoUILib/webservice/getmediwincbconfiguration.h>

#include <structure/chunk/configurationpublished.h>

#include <QJsonDocument>
#include <QJsonObject>

Q_LOGGING_CATEGORY(SetMediWinCBConfigurationLogging, "ch.orlaxe.vumo.vumoui.setmediwincbconfiguration")

using webservice::request::LocalServiceCall;

SetMediWinCBConfiguration::SetMediWinCBConfiguration(const QString &baseUrl, QNetworkAccessManager *manager,
                                                     j4plugin::mediwincb::Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_baseUrl(baseUrl)
    , m_configuration(std::move(configuration))
    , m_call(this, SetMediWinCBConfigurationLogging())
{
}

void SetMediWinCBConfiguration::send()
{
    QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/mediwincb/configuration"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The body is made at sending from m_configuration, and the same bytes are logged and
    // uploaded.
    const QByteArray body =
        QJsonDocument(structure::chunk::ConfigurationPublished::create(m_configuration).toObject()).toJson();
    qCDebug(SetMediWinCBConfigurationLogging).noquote() << "Sending request with data " + QString::fromUtf8(body);
    QNetworkAccessManager *manager = LocalServiceCall::managerFor(m_manager, request);
    m_call.watch(manager->put(request, m_call.upload(body)), &SetMediWinCBConfiguration::requestDone);
}

void SetMediWinCBConfiguration::requestDone()
{
    // The object lives on until control is back in the event loop, so m_call can still be used and
    // the helper can still emit through this.
    deleteLater();
    m_call.finish();
    const LocalServiceCall::Answer answer =
        m_call.judge(QStringLiteral("Error encountered setting the mediwincb configuration."));
    webservice::reportMediWinCBConfiguration(this, answer, SetMediWinCBConfigurationLogging());
}
