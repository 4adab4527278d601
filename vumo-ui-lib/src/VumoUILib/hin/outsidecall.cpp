/*
 * Turns a reply into an accepted body or a single message. judge() works on a Received value
 * alone, so it serves a live call as well as an answer read earlier; the first check that fails
 * decides the message. replyError() asks the live call instead, for the error notification.
 */
#include "outsidecall.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

namespace hin {

OutsideCall::OutsideCall(QObject *request, const QLoggingCategory &category)
    : m_request(request), m_category(category), m_call(request, category)
{
}

QString OutsideCall::replyError() const
{
    // The time-out is asked first because its expiry aborts the reply, whose own text would then
    // speak of a cancelled operation.
    if (m_call.hasTimedOut())
        return translate("Request timed out.");
    QNetworkReply *reply = m_call.reply();
    return reply ? reply->errorString() : QString();
}

OutsideCall::Answer OutsideCall::judge(const webservice::request::Received &received, const Rules &rules,
                                       const char *context, const QLoggingCategory &category)
{
    Answer answer;
    if (received.lost) {
        answer.message = QCoreApplication::translate(context, "Request lost.");
        return answer;
    }

    const int status = received.status;
    if (received.error != QNetworkReply::NoError) {
        // Decided before the body is read, so an "error" member sent with a 403 does not reach the
        // message.
        if (status == 403) {
            answer.message = QCoreApplication::translate(context, "Access to server forbidden");
            return answer;
        }
        qCInfo(category).noquote() << rules.errorSentence;
        qCInfo(category).noquote() << "Request URL:" << received.url.toString();
        // A body that is not a JSON object gives an empty object here, and the message falls back
        // to the time-out or the reply's text.
        const QJsonObject object = QJsonDocument::fromJson(received.body).object();
        qCDebug(category).noquote() << QString::fromUtf8(QJsonDocument(object).toJson());
        answer.message = object.value(QStringLiteral("error")).toString();
        if (answer.message.isEmpty())
            answer.message = received.timedOut ? QCoreApplication::translate(context, "Request timed out.")
                                               : received.errorText;
        qCDebug(category).noquote() << answer.message;
        return answer;
    }

    // Qt reports a 204 or an unfollowed 302 without a network error, so the status needs its own
    // check.
    if (!rules.statuses.contains(status)) {
        answer.message = QCoreApplication::translate(context, "Unexpected response %1.").arg(status);
        qCWarning(category).noquote() << answer.message;
        qCDebug(category).noquote() << received.body;
        return answer;
    }

    const QString contentType = received.contentTypeText();
    if (!contentType.contains(rules.mediaType)) {
        answer.message = QCoreApplication::translate(context, "Unexpected response format %1.").arg(contentType);
        qCWarning(category).noquote() << answer.message;
        qCDebug(category).noquote() << received.body;
        return answer;
    }

    answer.ok = true;
    answer.body = received.body;
    return answer;
}

} // namespace hin
