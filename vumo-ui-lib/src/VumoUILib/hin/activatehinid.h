#pragma once

#include <VumoUILib/hin/outsidecall.h>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(activateHinIdLogging)

// Makes one identity of the local HIN client the active one and has it
// authenticated: plain-HTTP POST of the form "name=<name>&authenticate=true"
// to base + "/clientapi/active_identity", answered 200 in XML. Failures as
// for the identities request. The request deletes itself after its answer;
// it must live on the heap.
class ActivateHinId : public QObject
{
    Q_OBJECT

public:
    // Without a manager the request makes its own.
    ActivateHinId(QString baseUrl, QString name, QNetworkAccessManager *manager, QObject *parent);

    void send();
    // Default 30000 ms; an expiry is a network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // Whether the answer confirms the activation, or why not.
    static hin::OutsideCall::Answer readAnswer(const webservice::request::Received &received);

signals:
    void error(QString message);
    void done();

private:
    void requestDone();

    QNetworkAccessManager *m_manager;
    QString m_baseUrl;
    QString m_name;
    hin::OutsideCall m_call;
};
