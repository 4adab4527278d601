#pragma once

// What every request of the library to the local service shares: the network
// request made with the service's trust, the reply watched for TLS errors
// (logged, never ignored), the transfer time-out, the release of the reply,
// the bounded wait and the rules that turn an answer into an outcome.

#include <QBuffer>
#include <QByteArray>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <VumoUILib/webservice/request/failurerun.h>

#include <functional>

namespace webservice {
namespace request {

// What a finished reply brought, read off it once. The answer rules of the
// requests read this value, so an answer made in memory reads exactly as one
// from the network.
struct Received
{
    bool lost = false;     // no reply was left to read
    bool timedOut = false; // the transfer time-out aborted the reply
    bool secured = false;  // a verified TLS connection to the service carried it
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText; // the network layer's text of the error
    int status = 0;    // HTTP status; 0 when none came
    QByteArray contentType; // "Content-Type" as received; empty when absent
    QByteArray body;
    QUrl url; // of the request

    // Reads what is left of the reply's body (none of an aborted reply); no
    // reply reads as lost.
    static Received take(QNetworkReply *reply, bool timedOut);
    bool failed() const { return lost || timedOut || error != QNetworkReply::NoError; }
    // The request reached the service: it answered, held the request until
    // the time-out, or took it over a verified connection.
    bool reachedService() const { return status != 0 || timedOut || secured; }
    // The content type as the network layer gives it as a header value.
    QString contentTypeText() const { return QString::fromLatin1(contentType); }
};

// The error says no connection carried the request to the end: refused,
// reset or closed by the peer, or no route to it. The service may be gone,
// or be a new process that knows nothing of the old one's state.
bool isConnectionFailure(QNetworkReply::NetworkError error);

// The network layer's text of the reply's error, with the host named where
// that text is "Host %1 not found": when the lookup fails, Qt leaves the
// name out ("Host  not found").
QString replyErrorText(const QNetworkReply *reply);

// What a request reads off its answer: the value of its success, or what
// its failure reports.
template<typename Value, typename Failure = QString>
struct Reading
{
    bool ok = false;
    Value value{};
    Failure error{};
};

class LocalServiceCall
{
public:
    // Transfer time-out of a request: this long without data moving ends it.
    static constexpr int defaultTransferTimeout = 30000;

    LocalServiceCall(QObject *request, const QLoggingCategory &category, int transferTimeoutMs = defaultTransferTimeout);
    // An unfinished reply is aborted without reaching the request, then released.
    ~LocalServiceCall();
    LocalServiceCall(const LocalServiceCall &) = delete;
    LocalServiceCall &operator=(const LocalServiceCall &) = delete;

    void setTransferTimeout(int msecs) { m_transferTimeout = msecs; }
    int transferTimeout() const { return m_transferTimeout; }
    // A long poll's time-out is its normal end, logged at debug level.
    void setLongPoll(bool longPoll) { m_longPoll = longPoll; }
    // The poll's run of failures that the answer continues: judge() logs a
    // repeat at debug level, and a verified connection to the service ends
    // a run of failures that did not reach it.
    void setFailureRun(FailureRun *run) { m_failureRun = run; }
    FailureRun *failureRun() const { return m_failureRun; }

    // The URL text parsed in tolerant mode; an HTTPS address gets the local
    // service's trust.
    static QNetworkRequest networkRequest(const QString &url);
    // The manager to send the request with. The local service's requests go
    // through a manager of their own beside the given one (with its proxy
    // and cookies; its signals reach the given one's), which is replaced
    // whole when its connections must be dropped: the replaced one goes once
    // its last reply has, and nothing waits for its network thread. Any
    // other address: the given manager.
    static QNetworkAccessManager *managerFor(QNetworkAccessManager *manager, const QNetworkRequest &request);

    // Takes the reply of the sent request and connects its finished signal
    // to the slot: TLS errors are logged in the request's category and left
    // to fail the reply; the transfer time-out starts, and its expiry aborts
    // the reply (hasTimedOut() tells).
    //
    // A handshake with the local service that fails on an authority this
    // process does not know is sent once more, over a new connection, when
    // the service's authority file holds one that the manager's connections
    // were not made with: the service renewed its authority while the
    // library ran. The request then sees only the second reply.
    template<typename Request>
    void watch(QNetworkReply *reply, void (Request::*requestDone)())
    {
        auto *request = static_cast<Request *>(m_request);
        m_connectDone = [request, requestDone](QNetworkReply *sent) {
            QObject::connect(sent, &QNetworkReply::finished, request, requestDone);
        };
        watch(reply);
        m_connectDone(reply);
    }

    // A read device over the body to upload, a child of the request; read
    // again from its start when the request is sent once more.
    QBuffer *upload(const QByteArray &body) const;

    QNetworkReply *reply() const { return m_reply; }
    bool isFinished() const { return m_finished; }
    bool hasTimedOut() const { return m_timedOut; }

    // First step of the request's answer handler: the time-out stops, the
    // answer is read off the reply and the reply is released once control is
    // back in the event loop.
    void finish();
    // The answer read by finish() (read here when finish() has not run). A
    // handshake with the local service that failed before any certificate
    // was judged names the program on the service's address, which does
    // not speak TLS.
    const Received &received() const;
    // The same answer, handed to the request's reader: the handler takes it
    // here when it reads the answer, which the reading observer sees.
    const Received &answerToRead() const;
    // Called each time a handler takes an answer to read it: how the fuzz
    // targets count the answers that reached a reader, not only the ones
    // delivered. None unless set; set once, before any request.
    static void setReadingObserver(void (*observer)());

    // The outcome of a finished reply by the shared rules, in this order: a
    // time-out; a network error (403: "Access to server forbidden"; else the
    // "error" member of a JSON object body or the reply's own text, named
    // after "Reason: " in the info line when one is given); a status other
    // than 200 and 201 ("Unexpected response %1."); a content type without
    // "application/json" ("Unexpected response format %1."). Messages are translated in the
    // request's class context. `inspect` sees the content type and the body
    // before the content type is judged.
    struct Answer
    {
        bool ok = false;
        QString message; // when not ok
        QByteArray body; // when ok
    };
    using Inspect = std::function<void(const QString &contentType, const QByteArray &body)>;
    Answer judge(const QString &infoText, const Inspect &inspect = Inspect()) const;
    // The same rules for an answer read before; messages translated in the
    // context (a request's class name), lines logged in the category. With a
    // poll's run of failures, a failure that repeats one of the run (the
    // same message) logs at debug level what it would log at info or
    // warning level.
    static Answer judge(const Received &received, const char *context, const QLoggingCategory &category,
                        const QString &infoText, const Inspect &inspect = Inspect(), FailureRun *run = nullptr);

    // The body's JSON object ({} when the body is no object) of an accepted
    // answer, or the answer's message.
    static Reading<QJsonObject> object(const Answer &answer)
    {
        Reading<QJsonObject> reading;
        reading.ok = answer.ok;
        if (answer.ok)
            reading.value = QJsonDocument::fromJson(answer.body).object();
        else
            reading.error = answer.message;
        return reading;
    }

    // Emits the request's `done` with the value or its `error`.
    template<typename Request, typename Value, typename Failure>
    static void report(Request *request, const Reading<Value, Failure> &reading)
    {
        if (reading.ok)
            emit request->done(reading.value);
        else
            emit request->error(reading.error);
    }
    // Emits the request's `done` with the body's JSON object ({} when the body
    // is no object) or its `error` with the message.
    template<typename Request>
    static void report(Request *request, const Answer &answer)
    {
        report(request, object(answer));
    }

    // Returns once the request has emitted its outcome or been destroyed, or
    // when msecs have passed (at once when already finished or msecs <= 0).
    // Nothing of the request is touched afterwards: it may have deleted
    // itself during the wait.
    template<typename Request>
    static void waitForAnswer(Request *request, bool finished, int msecs)
    {
        if (finished || msecs <= 0)
            return;
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(request, &Request::done, &loop, &QEventLoop::quit);
        QObject::connect(request, &Request::error, &loop, &QEventLoop::quit);
        QObject::connect(request, &QObject::destroyed, &loop, &QEventLoop::quit);
        limit.start(msecs);
        loop.exec();
    }

private:
    void watch(QNetworkReply *reply);
    // At the end of the reply: whether it is sent once more (see watch()).
    bool retryWithRenewedAuthority(QNetworkReply *reply);
    void resend();

    QObject *m_request;
    const QLoggingCategory &m_category;
    int m_transferTimeout;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    bool m_finished = false;
    bool m_timedOut = false;
    bool m_longPoll = false;
    bool m_secured = false; // the current reply's connection was verified
    FailureRun *m_failureRun = nullptr;
    mutable Received m_received;
    mutable bool m_read = false;
    std::function<void(QNetworkReply *)> m_connectDone;
    mutable QPointer<QBuffer> m_upload; // the last body made by upload()
    bool m_unknownAuthority = false; // the reply's handshake named one
    bool m_certificateRejected = false; // the reply's handshake judged a certificate
    bool m_resent = false;
    int m_generation = 0; // of the local service's manager the reply was sent with
};

} // namespace request
} // namespace webservice
