#include "createcertificate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <VumoUILib/util/securebase.h>

Q_LOGGING_CATEGORY(createCertificateLogging, "ch.orlaxe.vumo.vumoui.vumowebservice.createcertificate")

CreateCertificate::CreateCertificate(QObject *parent, const QString &service, const QString &gln,
                                     const QString &deviceKey, const QString &certificateSignatureRequest)
    : QObject(parent)
    , m_service(service)
    , m_gln(gln)
    , m_deviceKey(deviceKey)
    , m_body(QJsonDocument(QJsonObject{{QStringLiteral("certificateSignatureRequest"), certificateSignatureRequest}})
                 .toJson(QJsonDocument::Indented))
    , m_networkManager(new QNetworkAccessManager(this))
    , m_call(this, createCertificateLogging())
{
    m_call.setDeviceKey(deviceKey);
}

void CreateCertificate::send()
{
    const QString url = vendor::baseUrl() + QStringLiteral("/api/certificate/") + vendor::segment(m_service)
        + QStringLiteral("/gln/") + vendor::segment(m_gln) + QStringLiteral("/device/")
        + vendor::segment(m_deviceKey) + QStringLiteral("/sign/");
    if (securebase::refuses(QUrl(url, QUrl::TolerantMode), vendor::baseUrlKey(), createCertificateLogging())) {
        securebase::report(this, &CreateCertificate::error, vendor::baseUrlKey());
        return;
    }
    m_buffer = m_call.upload(m_body);
    m_reply = m_networkManager->post(vendor::VendorCall::networkRequest(url), m_buffer);
    m_call.watch(m_reply, &CreateCertificate::requestDone);
}

void CreateCertificate::requestDone()
{
    deleteLater();
    m_call.finish();

    if (m_call.failed()) {
        qCInfo(createCertificateLogging) << "Error encountered when creating the certificate.";
        qCDebug(createCertificateLogging).noquote() << QString::fromUtf8(QJsonDocument(m_call.object()).toJson());
        const QString message = QStringLiteral("Error during certificate creation. ") + m_call.errorText();
        qCDebug(createCertificateLogging).noquote() << message;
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
    const vendor::IssuedCertificate issued = vendor::IssuedCertificate::fromJson(m_call.object());
    emit done(issued.rootCaCertificate, issued.caCertificate, issued.certificate, issued.validFrom,
              issued.validUntil);
}
