#include "getregistrationcodes.h"

#include <QJsonDocument>
#include <VumoUILib/util/securebase.h>

Q_LOGGING_CATEGORY(getRegistrationCodesLogging, "ch.orlaxe.vumo.vumoui.getregistrationcodes")

GetRegistrationCodes::GetRegistrationCodes(const QString &gln, QObject *parent)
    : QObject(parent)
    , m_gln(gln)
    , m_networkManager(new QNetworkAccessManager(this))
    , m_call(this, getRegistrationCodesLogging())
{
}

void GetRegistrationCodes::send()
{
    const QString url = vendor::baseUrl() + QStringLiteral("/api/client/gln/") + vendor::segment(m_gln)
        + QStringLiteral("/registration/");
    if (securebase::refuses(QUrl(url, QUrl::TolerantMode), vendor::baseUrlKey(), getRegistrationCodesLogging())) {
        securebase::report(this, &GetRegistrationCodes::error, vendor::baseUrlKey());
        return;
    }
    m_reply = m_networkManager->get(vendor::VendorCall::networkRequest(url));
    m_call.watch(m_reply, &GetRegistrationCodes::requestDone);
}

void GetRegistrationCodes::requestDone()
{
    deleteLater();
    m_call.finish();

    if (m_call.failed()) {
        qCInfo(getRegistrationCodesLogging) << "Error encountered when fetching the configuration.";
        qCDebug(getRegistrationCodesLogging).noquote() << QString::fromUtf8(QJsonDocument(m_call.object()).toJson());
        const QString message = m_call.errorText();
        qCDebug(getRegistrationCodesLogging).noquote() << message;
        emit error(message);
        return;
    }

    if (m_call.status() != 200) {
        emit error(m_call.unexpectedStatus());
        return;
    }
    if (!m_call.hasJsonContent()) {
        emit error(m_call.unexpectedFormat());
        return;
    }
    emit done(m_call.object());
}
