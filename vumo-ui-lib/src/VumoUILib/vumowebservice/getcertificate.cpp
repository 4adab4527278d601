#include "getcertificate.h"

#include <QJsonDocument>
#include <VumoUILib/util/securebase.h>

Q_LOGGING_CATEGORY(getCertificateLogging, "ch.orlaxe.vumo.vumoui.identity-manager.getcertificate")

GetCertificate::GetCertificate(QObject *parent, const QString &gln, const QString &deviceKey)
    : QObject(parent)
    , m_gln(gln)
    , m_deviceKey(deviceKey)
    , m_networkManager(new QNetworkAccessManager(this))
    , m_call(this, getCertificateLogging())
{
    m_call.setDeviceKey(deviceKey);
}

void GetCertificate::send()
{
    const QString url = vendor::systemBaseUrl() + QStringLiteral("/api/CertificateSignatureRequest")
        + QStringLiteral("/gln/") + vendor::segment(m_gln) + QStringLiteral("/device/") + vendor::segment(m_deviceKey)
        + QStringLiteral("/certificate/");
    if (securebase::refuses(QUrl(url, QUrl::TolerantMode), vendor::baseUrlKey(), getCertificateLogging())) {
        securebase::report(this, &GetCertificate::notFound, vendor::baseUrlKey());
        return;
    }
    m_reply = m_networkManager->get(vendor::VendorCall::networkRequest(url));
    m_call.watch(m_reply, &GetCertificate::requestDone);
}

void GetCertificate::requestDone()
{
    deleteLater();
    m_call.finish();

    if (m_call.failed()) {
        qCDebug(getCertificateLogging).noquote() << m_call.replyErrorText();
        qCDebug(getCertificateLogging).noquote() << QString::fromUtf8(QJsonDocument(m_call.object()).toJson());
        emit notFound();
        return;
    }
    qCDebug(getCertificateLogging) << "Received response." << m_call.status();
    if (m_call.status() != 200 || !m_call.hasJsonContent()) {
        // No caller waits for this case.
        qCWarning(getCertificateLogging) << "Unexpected response format.";
        qCDebug(getCertificateLogging).noquote() << QString::fromUtf8(m_call.body().constData());
        return;
    }
    const vendor::IssuedCertificate issued = vendor::IssuedCertificate::fromJson(m_call.object());
    emit found(issued.rootCaCertificate, issued.caCertificate, issued.certificate, issued.validFrom,
               issued.validUntil);
}
