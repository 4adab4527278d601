#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <structure/content/message.h>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(PollMessageEventLogging)

namespace webservice {

// Reads a message answer: false unless the body is a JSON array; else every
// element that reads as a message, in order.
bool readMessageUpdate(const QByteArray &body, structure::content::MessageUpdate &update);

// The messages of an accepted answer, or the answer rules' message or, for a
// body that is no JSON array, "Could not parse response from service.", which
// is logged as a warning after the info text unless it repeats one of the
// run's failures. Messages read end the run.
template<typename Request>
request::Reading<typename Request::Result, typename Request::Error>
readMessageAnswer(const request::LocalServiceCall::Answer &answer, const QLoggingCategory &category,
                  const QString &infoText, request::FailureRun *run)
{
    request::Reading<typename Request::Result, typename Request::Error> reading;
    structure::content::MessageUpdate update;
    if (!answer.ok) {
        reading.error = {answer.message};
    } else if (!readMessageUpdate(answer.body, update)) {
        reading.error = {Request::tr("Could not parse response from service.")};
        const QString line = infoText + QStringLiteral(" Reason: ") + reading.error.message;
        if (run && run->repeats(reading.error.message))
            qCDebug(category).noquote() << line;
        else
            qCWarning(category).noquote() << line;
    } else {
        reading.ok = true;
        reading.value = {update};
        if (run)
            run->succeeded(category);
    }
    return reading;
}

} // namespace webservice

// The long poll on the messages the local service holds for the user
// interface: GET of base + "/message/event". The service answers at once
// when messages wait and otherwise when some arrive; `done` carries them in
// the answer's order (elements that are no message left out). A failed poll
// emits `error` twice: first the network layer's text, then the outcome of
// the answer rules. A poll that outlives its limit (10 minutes) ends in
// `expired` alone, its normal end logged at debug level, so the caller just
// polls again. The request deletes
// itself after its answer.
class PollMessageEvent : public QObject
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

    static constexpr int defaultPollLimit = 10 * 60 * 1000;

    PollMessageEvent(const QString &baseUrl, QNetworkAccessManager *manager, QObject *parent);

    void send();
    // Time without data moving after which the poll expires.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }
    // The message loop's run of failures, which the answer continues or ends
    // (so does a poll held until its limit, or one that reached the service
    // after failures that did not); it outlives the request.
    void setFailureRun(webservice::request::FailureRun *run) { m_call.setFailureRun(run); }

    // The messages of an answer (not one the poll's limit ended), or the
    // failure.
    static webservice::request::Reading<Result, Error> readAnswer(const webservice::request::Received &received,
                                                                  webservice::request::FailureRun *run = nullptr);

public slots:
    void requestDone();

signals:
    void done(PollMessageEvent::Result result);
    void error(PollMessageEvent::Error error);
    void expired();

private:
    QNetworkAccessManager *m_manager;
    QString m_baseUrl;
    webservice::request::LocalServiceCall m_call;
};
