#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <structure/content/message.h>

#include <QBuffer>
#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(SynchronizeMessagesLogging)

// Tells the local service which messages the user interface took over: POST
// of the JSON array of their ids on base + "/message". The service drops
// them and answers with the messages it still holds, which `done` carries
// like a long-poll answer. The body is made at construction. The request
// deletes itself after its answer.
class SynchronizeMessages : public QObject
{
    Q_OBJECT

public:
    struct Error
    {
        QString message;
    };
    struct Result
    {
        structure::content::MessageUpdate messageUpdate;
    };

    SynchronizeMessages(const QString &baseUrl, const structure::content::MessageConsumption &consumption,
                        QNetworkAccessManager *manager, QObject *parent);

    void send();
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }
    // The message loop's run of failures, which the answer continues or ends.
    void setFailureRun(webservice::request::FailureRun *run) { m_call.setFailureRun(run); }

    // The messages of an answer, or the failure.
    static webservice::request::Reading<Result, Error> readAnswer(const webservice::request::Received &received,
                                                                  webservice::request::FailureRun *run = nullptr);

public slots:
    void requestDone();

signals:
    void done(SynchronizeMessages::Result result);
    void error(SynchronizeMessages::Error error);

private:
    QNetworkAccessManager *m_manager;
    QBuffer *m_buffer = nullptr;
    QString m_baseUrl;
    QByteArray m_body;
    webservice::request::LocalServiceCall m_call;
};
