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
    const webservice::request::Reading<vendor::IssuedCertificate> reading = readAnswer(m_call.answerToRead(), m_deviceKey);
    if (!reading.ok) {
        emit error(reading.error);
        return;
    }
    const vendor::IssuedCertificate &issued = reading.value;
    emit done(issued.rootCaCertificate, issued.caCertificate, issued.certificate, issued.validFrom,
              issued.validUntil);
}

webservice::request::Reading<vendor::IssuedCertificate> CreateCertificate::readAnswer(
    const webservice::request::Received &received, const QString &deviceKey)
{
    webservice::request::Reading<vendor::IssuedCertificate> reading;
    const vendor::Answer answer(received, staticMetaObject.className(), createCertificateLogging(), deviceKey);
    if (answer.failed()) {
        qCInfo(createCertificateLogging) << "Error encountered when creating the certificate.";
        qCDebug(createCertificateLogging).noquote() << QString::fromUtf8(QJsonDocument(answer.object()).toJson());
        reading.error = QStringLiteral("Error during certificate creation. ") + answer.errorText();
        qCDebug(createCertificateLogging).noquote() << reading.error;
        return reading;
    }
    if (answer.status() != 200) {
        reading.error = answer.unexpectedStatus();
        return reading;
    }
    if (!answer.hasJsonContent()) {
        reading.error = answer.unexpectedFormat();
        return reading;
    }
    reading.ok = true;
    reading.value = vendor::IssuedCertificate::fromJson(answer.object());
    return reading;
}
