#pragma once

#include <VumoUILib/vumowebservice/vendorcall.h>

#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(getConfigurationLogging)

// Asks the vendor's web service what it holds about a GLN on this device:
// GET of base + "/api/client/gln/<GLN>/device/<device key>/". `done`
// carries the answer's JSON object for a 200 or 404 JSON answer (a 404 means
// "not registered"; "device" is there when the device is registered, "client"
// holds the subject of a certificate request). The request deletes itself
// after its answer; it must live on the heap.
class GetConfiguration : public QObject
{
    Q_OBJECT

public:
    GetConfiguration(QObject *parent, const QString &gln, const QString &deviceKey);

    void send();
    // Default 30000 ms; an expiry is a network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The answer's JSON object (a 404 with a JSON body included), or the
    // failure's text, the device key masked in it.
    static webservice::request::Reading<QJsonObject> readAnswer(const webservice::request::Received &received,
                                                                const QString &deviceKey);

signals:
    void error(QString message);
    void done(QJsonObject configuration);

public slots:
    void requestDone();

private:
    QString m_gln;
    QString m_deviceKey;
    QNetworkAccessManager *m_networkManager;
    QNetworkReply *m_reply = nullptr;
    vendor::VendorCall m_call;
};
