/*
 * Posts one form to the local client's HTTP interface and turns the reply into either done() or
 * error(). send() hands the reply to m_call together with requestDone(), which passes the received
 * answer to the static readAnswer() and emits according to its verdict.
 */
#include "activatehinid.h"

#include <QNetworkRequest>
#include <QUrl>

Q_LOGGING_CATEGORY(activateHinIdLogging, "ch.orlaxe.vumo.vumoui.activatehinidlogging")

ActivateHinId::ActivateHinId(QString baseUrl, QString name, QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager ? manager : new QNetworkAccessManager(this))
    , m_baseUrl(std::move(baseUrl))
    , m_name(std::move(name))
    , m_call(this, activateHinIdLogging())
{
}

void ActivateHinId::send()
{
    QNetworkRequest request(QUrl(m_baseUrl + QStringLiteral("/clientapi/active_identity"), QUrl::TolerantMode));
    // A redirect is not followed, so its own status is judged, and only 200 is accepted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "*/*");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The name is one form value: "&", "=" or "+" in it must not add fields.
    const QByteArray body = "name=" + QUrl::toPercentEncoding(m_name) + "&authenticate=true";
    // For the name "A&B" the body reads name=A%26B&authenticate=true.
    QNetworkReply *reply = m_manager->post(request, body);
    qCDebug(activateHinIdLogging) << "send() request url:" << request.url().toString();
    m_call.watch(reply, &ActivateHinId::requestDone);
}

void ActivateHinId::requestDone()
{
    // Deletion waits for the event loop, so the object is still alive for the signals emitted
    // below.
    deleteLater();
    m_call.finish();
    const hin::OutsideCall::Answer answer = readAnswer(m_call.answerToRead());
    if (!answer.ok) {
        emit error(answer.message);
        return;
    }
    emit done();
}

hin::OutsideCall::Answer ActivateHinId::readAnswer(const webservice::request::Received &received)
{
    return hin::OutsideCall::judge(
        received, {{200}, QLatin1String("application/xml"), QLatin1String("Error encountered activating HIN client ID.")},
        staticMetaObject.className(), activateHinIdLogging());
}
