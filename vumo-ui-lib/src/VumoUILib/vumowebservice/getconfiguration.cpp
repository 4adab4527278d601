#include "getconfiguration.h"
#include <VumoUILib/util/securebase.h>

Q_LOGGING_CATEGORY(getConfigurationLogging, "ch.orlaxe.vumo.vumoui.getconfiguration")

GetConfiguration::GetConfiguration(QObject *parent, const QString &gln, const QString &deviceKey)
    : QObject(parent)
    , m_gln(gln)
    , m_deviceKey(deviceKey)
    , m_networkManager(new QNetworkAccessManager(this))
    , m_call(this, getConfigurationLogging())
{
    m_call.setDeviceKey(deviceKey);
}

void GetConfiguration::send()
{
    const QString url = vendor::baseUrl() + QStringLiteral("/api/client") + QStringLiteral("/gln/")
        + vendor::segment(m_gln) + QStringLiteral("/device/") + vendor::segment(m_deviceKey) + QStringLiteral("/");
    if (securebase::refuses(QUrl(url, QUrl::TolerantMode), vendor::baseUrlKey(), getConfigurationLogging())) {
        securebase::report(this, &GetConfiguration::error, vendor::baseUrlKey());
        return;
    }
    QNetworkRequest request = vendor::VendorCall::networkRequest(url);
    qCDebug(getConfigurationLogging).noquote()
        << "send() request:" << vendor::masked(request.url().toString(), m_deviceKey);
    m_reply = m_networkManager->get(request);
    m_call.watch(m_reply, &GetConfiguration::requestDone);
}

void GetConfiguration::requestDone()
{
    deleteLater();
    m_call.finish();

    const int status = m_call.status();
    if (m_call.failed() && status != 404) {
        qCInfo(getConfigurationLogging) << "Error encountered when fetching the configuration.";
        const QString message = m_call.errorText();
        qCDebug(getConfigurationLogging).noquote() << message;
        emit error(message);
        return;
    }
    // A 404 with a JSON body tells that nothing is registered.
    if (status != 200 && status != 404) {
        emit error(m_call.unexpectedStatus());
        return;
    }
    if (!m_call.hasJsonContent()) {
        emit error(m_call.unexpectedFormat());
        return;
    }
    emit done(m_call.object());
}
