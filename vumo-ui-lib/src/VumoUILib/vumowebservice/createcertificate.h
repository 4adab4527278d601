#pragma once

#include <VumoUILib/vumowebservice/vendorcall.h>

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(createCertificateLogging)

// Has a certificate signing request signed by the vendor's web service for a
// service, a practitioner GLN and this device: POST of
// {"certificateSignatureRequest": <PEM>} to base + "/api/certificate/
// <service>/gln/<GLN>/device/<device key>/sign/". `done` carries the issued
// certificate, the certificates of its issuing and root authorities and its
// validity, as the service sent them, for a 200 JSON answer. The request
// deletes itself after its answer; it must live on the heap.
class CreateCertificate : public QObject
{
    Q_OBJECT

public:
    CreateCertificate(QObject *parent, const QString &service, const QString &gln, const QString &deviceKey,
                      const QString &certificateSignatureRequest);

    void send();
    // Default 30000 ms; an expiry is a network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The issued certificate, or the failure's text, the device key masked.
    static webservice::request::Reading<vendor::IssuedCertificate> readAnswer(
        const webservice::request::Received &received, const QString &deviceKey);

signals:
    void error(QString message);
    void done(QString rootCaCertificate, QString caCertificate, QString certificate, QDateTime validFrom,
              QDateTime validUntil);

public slots:
    void requestDone();

private:
    QString m_service;
    QString m_gln;
    QString m_deviceKey;
    QBuffer *m_buffer = nullptr;
    QByteArray m_body;
    QNetworkAccessManager *m_networkManager;
    QNetworkReply *m_reply = nullptr;
    vendor::VendorCall m_call;
};
