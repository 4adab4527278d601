#pragma once

#include <VumoUILib/vumowebservice/vendorcall.h>

#include <QBuffer>
#include <QByteArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(registerDeviceLogging)

// Registers this device at the vendor's web service for one service and one
// practitioner GLN: PUT of {"deviceKey", "deviceName", "operatingSystem"} to
// base + "/api/device/<service>/gln/<GLN>/register/", the registration code
// in "X-vumo-secret". `done` carries the answer's JSON object for a 200 or 201
// JSON answer. A network failure emits `error` twice: "Error number: <n>"
// (the network layer's error code) at once, then the failure's text. The
// request deletes itself after its answer; it must live on the heap.
class RegisterDevice : public QObject
{
    Q_OBJECT

public:
    RegisterDevice(QObject *parent, const QString &service, const QString &gln, const QString &registrationCode,
                   const QString &deviceKey, const QString &deviceName, const QString &operatingSystem);

    void send();
    // Default 30000 ms; an expiry is a network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The answer's JSON object, or the failure's text.
    static webservice::request::Reading<QJsonObject> readAnswer(const webservice::request::Received &received);

public slots:
    void requestDone();

signals:
    void done(QJsonObject csr);
    void error(QString message);

private:
    QString m_service;
    QString m_gln;
    QString m_registrationCode;
    QBuffer *m_buffer = nullptr;
    QByteArray m_body;
    QNetworkAccessManager *m_networkManager;
    QNetworkReply *m_reply = nullptr;
    vendor::VendorCall m_call;
};
