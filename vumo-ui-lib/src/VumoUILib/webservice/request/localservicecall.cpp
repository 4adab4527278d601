#include "localservicecall.h"

#include <VumoUILib/webservice/localservice.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslError>
#include <QUrl>
#include <VumoUILib/util/personallog.h>

namespace webservice {
namespace request {

LocalServiceCall::LocalServiceCall(QObject *request, const QLoggingCategory &category, int transferTimeoutMs)
    : m_request(request), m_category(category), m_transferTimeout(transferTimeoutMs)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, m_request, [this] {
        if (!m_reply || m_reply->isFinished())
            return;
        qCInfo(m_category) << "No answer within" << m_transferTimeout << "ms; giving up.";
        m_timedOut = true;
        // Emits finished at once, so the request's handler runs from here.
        m_reply->abort();
    });
}

LocalServiceCall::~LocalServiceCall()
{
    // A finished reply was released by finish().
    if (!m_reply || m_finished)
        return;
    m_reply->disconnect(m_request);
    m_reply->abort();
    m_reply->deleteLater();
}

QNetworkRequest LocalServiceCall::networkRequest(const QString &url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    if (request.url().scheme() == QLatin1String("https"))
        request.setSslConfiguration(localServiceSslConfiguration());
    return request;
}

void LocalServiceCall::watch(QNetworkReply *reply)
{
    m_reply = reply;
    // Only this request's own reply: other replies of the shared manager are
    // none of its business. Not ignoring the errors fails the handshake, so
    // nothing is sent to an unverified peer.
    QObject::connect(reply, &QNetworkReply::sslErrors, m_request, [this](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            qCDebug(m_category).noquote() << "SSL error: " + error.errorString();
    });
    const auto restart = [this] {
        if (m_timer.isActive())
            m_timer.start();
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, m_request, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, m_request, restart);
    m_timer.start(m_transferTimeout);
}

QBuffer *LocalServiceCall::upload(const QByteArray &body) const
{
    auto *buffer = new QBuffer(m_request);
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

void LocalServiceCall::finish()
{
    m_finished = true;
    m_timer.stop();
    if (m_reply)
        m_reply->deleteLater();
}

QString LocalServiceCall::translate(const char *text) const
{
    return QCoreApplication::translate(m_request->metaObject()->className(), text);
}

LocalServiceCall::Answer LocalServiceCall::judge(const QString &infoText, const Inspect &inspect) const
{
    Answer answer;
    QNetworkReply *reply = m_reply;
    if (!reply) {
        answer.message = translate("Request lost.");
        return answer;
    }

    if (m_timedOut) {
        if (!infoText.isEmpty())
            qCInfo(m_category).noquote() << infoText;
        answer.message = translate("Request timed out.");
        qCDebug(m_category).noquote() << answer.message;
        return answer;
    }

    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 403) {
            answer.message = translate("Access to server forbidden");
            return answer;
        }
        if (!infoText.isEmpty())
            qCInfo(m_category).noquote() << infoText;
        const QJsonObject object = QJsonDocument::fromJson(reply->readAll()).object();
        qCDebug(m_category).noquote() << QString::fromUtf8(QJsonDocument(object).toJson());
        answer.message = object.value(QStringLiteral("error")).toString();
        if (answer.message.isEmpty())
            answer.message = reply->errorString();
        qCDebug(m_category).noquote() << answer.message;
        return answer;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200 && status != 201) {
        answer.message = translate("Unexpected response %1.").arg(status);
        qCWarning(m_category).noquote() << answer.message;
        qCDebug(m_category).noquote() << personallog::masked(reply->readAll());
        return answer;
    }

    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QByteArray body = reply->readAll();
    if (inspect)
        inspect(contentType, body);
    if (!contentType.contains(QLatin1String("application/json"))) {
        answer.message = translate("Unexpected response format %1.").arg(contentType);
        qCWarning(m_category).noquote() << answer.message;
        qCDebug(m_category).noquote() << personallog::masked(body);
        return answer;
    }

    answer.ok = true;
    answer.body = body;
    return answer;
}

} // namespace request
} // namespace webservice
