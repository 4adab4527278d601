#pragma once

#include <VumoUILib/vumowebservice/vendorcall.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(getCertificateLogging)

// Asks the vendor's web service for the certificate it issued to this device
// for a GLN: GET of base + "/api/CertificateSignatureRequest/gln/<GLN>/device/
// <device key>/certificate/", the base from the application's system-scope
// settings. `found` for a 200 JSON answer, `notFound` for a failure (an HTTP
// error status, no answer, the time-out); any other answer is only logged.
// The request deletes itself after its answer; it must live on the heap.
class GetCertificate : public QObject
{
    Q_OBJECT

public:
    GetCertificate(QObject *parent, const QString &gln, const QString &deviceKey);

    void send();
    // Default 30000 ms; an expiry is a network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // What an answer tells: the issued certificate (found), none (a failed
    // reply), or nothing a caller waits for (any other answer).
    struct Reading
    {
        enum { Found, NotFound, Nothing } outcome = Nothing;
        vendor::IssuedCertificate issued;
    };
    static Reading readAnswer(const webservice::request::Received &received, const QString &deviceKey);

signals:
    void notFound();
    void found(QString rootCaCertificate, QString caCertificate, QString certificate, QDateTime validFrom,
               QDateTime validUntil);

public slots:
    void requestDone();

private:
    QString m_gln;
    QString m_deviceKey;
    QNetworkAccessManager *m_networkManager;
    QNetworkReply *m_reply = nullptr;
    vendor::VendorCall m_call;
};
