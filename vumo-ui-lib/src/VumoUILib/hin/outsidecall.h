#pragma once

// What the requests to the local HIN client, the HIN OAuth2 server and the
// ADSwiss API share: the reply watched (TLS errors logged and never ignored,
// the transfer time-out, the release of the reply after its answer), an
// `error` at once on the reply's error notification, and the rules that turn
// a finished reply into an outcome.

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QObject>
#include <QString>

namespace hin {

class OutsideCall
{
public:
    // What a request accepts of an answer.
    struct Rules
    {
        QList<int> statuses;         // accepted HTTP statuses
        QLatin1String mediaType;     // must occur in "Content-Type" (case-sensitive)
        QLatin1String errorSentence; // info line of a network error
    };

    struct Answer
    {
        bool ok = false;
        QString message; // when not ok
        QByteArray body; // when ok
    };

    OutsideCall(QObject *request, const QLoggingCategory &category);

    // Default 30000 ms; an expiry aborts the reply, a network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // Takes the reply of the sent request: its finished signal goes to the
    // handler, and its error notification emits the request's `error` with
    // the reply's text right away, so a network failure is told twice.
    template<typename Request>
    void watch(QNetworkReply *reply, void (Request::*requestDone)())
    {
        m_call.watch(reply, requestDone);
        auto *request = static_cast<Request *>(m_request);
        QObject::connect(reply, &QNetworkReply::errorOccurred, request,
                         [this, request] { emit request->error(replyError()); });
    }

    // First step of the answer handler: the time-out stops and the reply is
    // released once control is back in the event loop.
    void finish() { m_call.finish(); }
    QNetworkReply *reply() const { return m_call.reply(); }
    const webservice::request::Received &received() const { return m_call.received(); }
    const webservice::request::Received &answerToRead() const { return m_call.answerToRead(); }

    // The outcome of the finished reply, in this order: a network error
    // (403: "Access to server forbidden"; else, after the info lines, the
    // "error" member of a JSON object body or the reply's text); a status not
    // accepted ("Unexpected response %1."); a content type without the media
    // type ("Unexpected response format %1."). Texts are translated in the
    // request's class context.
    Answer judge(const Rules &rules) const
    {
        return judge(received(), rules, m_request->metaObject()->className(), m_category);
    }
    // The same for an answer read before, translated in the context (the
    // request's class name) and logged in the category.
    static Answer judge(const webservice::request::Received &received, const Rules &rules, const char *context,
                        const QLoggingCategory &category);

private:
    QString replyError() const;
    QString translate(const char *text) const
    {
        return QCoreApplication::translate(m_request->metaObject()->className(), text);
    }

    QObject *m_request;
    const QLoggingCategory &m_category;
    webservice::request::LocalServiceCall m_call;
};

} // namespace hin
