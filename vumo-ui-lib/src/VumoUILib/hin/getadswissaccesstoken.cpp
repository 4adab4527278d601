/*
 * Trades an authorization code for an access token with one form POST. send() settles the address,
 * has it checked, posts the form and leaves the reply to m_call, which leads to requestDone().
 * That method reads the JSON through readAnswer() and emits either the token with its expiry time
 * or the error. A code verifier has to be set before send(), because the form is built there.
 */
#include "getadswissaccesstoken.h"

#include <VumoUILib/hin/hinsettings.h>

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrl>
#include <VumoUILib/util/securebase.h>

Q_LOGGING_CATEGORY(getADSwissAccessTokenLogging, "ch.orlaxe.vumo.vumoui.getadswissaccesstoken")

namespace {

// Joins the fields as they are given, so callers percent-encode the values first. send() uses it
// twice, for the real body and for the masked one in the log, which keeps both in the same shape.
QByteArray tokenForm(const QByteArray &code, const QByteArray &clientId, const QByteArray &clientSecret,
                     const QByteArray &codeVerifier)
{
    QByteArray form = "grant_type=authorization_code&code=" + code + "&client_id=" + clientId
                      + "&client_secret=" + clientSecret + "&redirect_uri=" + hin::adswissRedirectUri();
    // Without a verifier the field is left out altogether, not sent empty.
    if (!codeVerifier.isEmpty())
        form += "&code_verifier=" + codeVerifier;
    return form;
}

} // namespace

GetADSwissAccessToken::GetADSwissAccessToken(QString baseUrl, QString code, QNetworkAccessManager *manager,
                                             QObject *parent)
    : QObject(parent)
    , m_manager(manager ? manager : new QNetworkAccessManager(this))
    , m_baseUrl(std::move(baseUrl))
    , m_code(std::move(code))
    , m_call(this, getADSwissAccessTokenLogging())
{
}

void GetADSwissAccessToken::send()
{
    const QString base = m_baseUrl.isEmpty() ? hin::oauth2Url() : m_baseUrl;
    QNetworkRequest request(QUrl(base + QStringLiteral("/REST/v1/OAuth/GetAccessToken"), QUrl::TolerantMode));
    // The check comes before the form with the code and the client secret is built, so a refused
    // address receives nothing. error() is then reported and no reply is watched.
    if (securebase::refuses(request.url(), hin::oauth2UrlKey(), getADSwissAccessTokenLogging())) {
        securebase::report(this, &GetADSwissAccessToken::error, hin::oauth2UrlKey());
        return;
    }
    // Redirects are not followed, so the form goes to the checked address only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setRawHeader("Accept", "application/json");
    // Each value is one form field, whatever characters it holds.
    const QByteArray body = tokenForm(QUrl::toPercentEncoding(m_code), QUrl::toPercentEncoding(hin::adswissClientId()),
                                      QUrl::toPercentEncoding(hin::adswissClientSecret()),
                                      QUrl::toPercentEncoding(m_codeVerifier));
    QNetworkReply *reply = m_manager->post(request, body);
    qCInfo(getADSwissAccessTokenLogging) << "send() request url:" << request.url().toString();
    // Code, secret and verifier are replaced by "***". The verifier's field still appears only
    // when one is set, so the log shows whether it was sent.
    qCInfo(getADSwissAccessTokenLogging) << "send() request body:"
                                         << tokenForm("***", QUrl::toPercentEncoding(hin::adswissClientId()), "***",
                                                      m_codeVerifier.isEmpty() ? QByteArray() : "***");
    m_call.watch(reply, &GetADSwissAccessToken::requestDone);
}

void GetADSwissAccessToken::requestDone()
{
    deleteLater();
    m_call.finish();
    const webservice::request::Reading<Token> reading = readAnswer(m_call.answerToRead());
    if (!reading.ok) {
        emit error(reading.error);
        return;
    }
    // The lifetime is counted from the local clock when the answer is handled: 3600 seconds give a
    // time one hour from now, and 0 gives the present moment.
    emit done(reading.value.token, QDateTime::currentDateTime().addSecs(reading.value.seconds), reading.value.data);
}

webservice::request::Reading<GetADSwissAccessToken::Token> GetADSwissAccessToken::readAnswer(
    const webservice::request::Received &received)
{
    webservice::request::Reading<Token> reading;
    const hin::OutsideCall::Answer answer = hin::OutsideCall::judge(
        received, {{200, 201}, QLatin1String("application/json"), QLatin1String("Error encountered getting adswiss token.")},
        staticMetaObject.className(), getADSwissAccessTokenLogging());
    if (!answer.ok) {
        reading.error = answer.message;
        return reading;
    }
    // A body that is not a JSON object gives an empty object here, and the lookups below then fall
    // back to an empty token and 0 seconds.
    reading.value.data = QJsonDocument::fromJson(answer.body).object();
    reading.value.token = reading.value.data.value(QStringLiteral("access_token")).toString();
    // A string of digits counts as no lifetime, as any other non-number.
    reading.value.seconds = reading.value.data.value(QStringLiteral("expires_in")).toInt();
    reading.ok = true;
    return reading;
}
