#pragma once

#include <VumoUILib/vumowebservice/vendorcall.h>

#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(getRegistrationCodesLogging)

// Fetches the registration data (the registration codes) that the vendor's
// web service keeps for a GLN: GET of base + "/api/client/gln/<GLN>/
// registration/". `done` carries the answer's JSON object for a 200 JSON
// answer, unread. The request deletes itself after its answer; it must live
// on the heap.
class GetRegistrationCodes : public QObject
{
    Q_OBJECT

public:
    GetRegistrationCodes(const QString &gln, QObject *parent);

    void send();
    // Default 30000 ms; an expiry is a network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The answer's JSON object, or the failure's text.
    static webservice::request::Reading<QJsonObject> readAnswer(const webservice::request::Received &received);

public slots:
    void requestDone();

signals:
    void done(const QJsonObject &configuration);
    void error(const QString &message);

private:
    QString m_gln;
    QNetworkAccessManager *m_networkManager;
    QNetworkReply *m_reply = nullptr;
    vendor::VendorCall m_call;
};
