#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(getReaderStatusLogging)

// One look at the local service's card readers: GET of base +
// "/vumo/reader/". `done` carries the answer object (the readers under
// "readers"); what it means for the user is the caller's business. The
// request deletes itself after its answer.
class GetReaderStatus : public QObject
{
    Q_OBJECT

public:
    GetReaderStatus(const QString &baseUrl, QNetworkAccessManager *manager, QObject *parent);

    void send();
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The poll's run of failures, which the answer continues or ends; it
    // outlives the request.
    void setFailureRun(webservice::request::FailureRun *run)
    {
        m_failureRun = run;
        m_call.setFailureRun(run);
    }

    // The readers' object of an answer, or the failure's text; a failure
    // that repeats the run's logs at debug level, a success that ends the
    // run says so once.
    static webservice::request::Reading<QJsonObject> readAnswer(const webservice::request::Received &received,
                                                                webservice::request::FailureRun *run = nullptr);

public slots:
    void requestDone();

signals:
    void error(QString message);
    void done(QJsonObject object);

private:
    QNetworkAccessManager *m_manager;
    QString m_baseUrl;
    webservice::request::LocalServiceCall m_call;
    webservice::request::FailureRun *m_failureRun = nullptr;
};
