#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <structure/jsonobject/j4pluginmyvstatus.h>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(getMyvStatusLogging)

// Asks the local service for the state of its vaccination-record plug-in:
// GET of base + "/myvaccines/status/". `success` carries the status document
// as read, unchanged; what it means is the caller's business. A transport
// failure emits `error` twice: first the network layer's text, then the
// outcome of the answer rules. The request deletes itself after its answer.
class GetMyvStatus : public QObject
{
    Q_OBJECT

public:
    struct Success
    {
        common::status::Plugin pluginStatus = common::status::Plugin::NoSettings;
        j4::plugin::myv::Status::CheckSettingsStatus checkSettingsStatus;
        bool synchronizing = false;
    };

    GetMyvStatus(const QString &baseUrl, QNetworkAccessManager *manager, QObject *parent);

    void send();
    void requestDone();
    // Default 30000 ms; an expiry is a transport failure.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The poll's run of failures, which the answer continues or ends; it
    // outlives the request.
    void setFailureRun(webservice::request::FailureRun *run)
    {
        m_failureRun = run;
        m_call.setFailureRun(run);
    }

    // The plug-in's status of an answer, or the failure's text; a failure
    // that repeats the run's logs at debug level, a success that ends the
    // run says so once.
    static webservice::request::Reading<Success> readAnswer(const webservice::request::Received &received,
                                                            webservice::request::FailureRun *run = nullptr);

signals:
    void error(QString message);
    void success(GetMyvStatus::Success success);

private:
    QNetworkAccessManager *m_manager;
    QString m_baseUrl;
    webservice::request::LocalServiceCall m_call;
    webservice::request::FailureRun *m_failureRun = nullptr;
};
