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
    if (m_call.hasTimedOut())
        return translate("Request timed out.");
    QNetworkReply *reply = m_call.reply();
    return reply ? reply->errorString() : QString();
}

OutsideCall::Answer OutsideCall::judge(const Rules &rules) const
{
    Answer answer;
    QNetworkReply *reply = m_call.reply();
    if (!reply) {
        answer.message = translate("Request lost.");
        return answer;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        if (status == 403) {
            answer.message = translate("Access to server forbidden");
            return answer;
        }
        qCInfo(m_category).noquote() << rules.errorSentence;
        qCInfo(m_category).noquote() << "Request URL:" << reply->request().url().toString();
        const QJsonObject object = QJsonDocument::fromJson(reply->readAll()).object();
        qCDebug(m_category).noquote() << QString::fromUtf8(QJsonDocument(object).toJson());
        answer.message = object.value(QStringLiteral("error")).toString();
        if (answer.message.isEmpty())
            answer.message = replyError();
        qCDebug(m_category).noquote() << answer.message;
        return answer;
    }

    if (!rules.statuses.contains(status)) {
        answer.message = translate("Unexpected response %1.").arg(status);
        qCWarning(m_category).noquote() << answer.message;
        qCDebug(m_category).noquote() << reply->readAll();
        return answer;
    }

    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (!contentType.contains(rules.mediaType)) {
        answer.message = translate("Unexpected response format %1.").arg(contentType);
        qCWarning(m_category).noquote() << answer.message;
        qCDebug(m_category).noquote() << reply->readAll();
        return answer;
    }

    answer.ok = true;
    answer.body = reply->readAll();
    return answer;
}

} // namespace hin
