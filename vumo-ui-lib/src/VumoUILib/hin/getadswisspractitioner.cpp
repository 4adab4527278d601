/*
 * Fetches one practitioner record over HTTP and converts the first entry of the returned bundle.
 * send() builds the address from base and key, has it checked, adds the credentials as headers and
 * leaves the reply to m_call. requestDone() then lets readAnswer() judge the status, the content
 * type and the bundle, and emits either the practitioner or an error text. Reading the answer
 * touches no member, so it can be used without sending a request.
 */
#include "getadswisspractitioner.h"

#include <VumoUILib/hin/hinsettings.h>

#include <fhir/stu3/serialization/practitionerfromjson.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>
#include <VumoUILib/util/securebase.h>

Q_LOGGING_CATEGORY(getAdSwissPractitionerLogging, "ch.orlaxe.vumo.vumoui.getadswisspractitioner")

GetAdSwissPractitioner::GetAdSwissPractitioner(QString key, QByteArray token, QNetworkAccessManager *manager,
                                               QString baseUrl, QObject *parent)
    : QObject(parent)
    , m_manager(manager ? manager : new QNetworkAccessManager(this))
    , m_baseUrl(std::move(baseUrl))
    , m_key(std::move(key))
    , m_token(std::move(token))
    , m_call(this, getAdSwissPractitionerLogging())
{
}

void GetAdSwissPractitioner::send()
{
    const QByteArray clientId = hin::adswissClientId();
    const QByteArray clientSecret = hin::adswissClientSecret();
    // A base given to the constructor wins over the configured address.
    const QString base = m_baseUrl.isEmpty() ? hin::adswissUrl() : m_baseUrl;
    // The key stays one path segment: "/" or "?" in it must not move the request.
    const QString url =
        QStringLiteral("%1/Practitioner/%2").arg(base, QString::fromLatin1(QUrl::toPercentEncoding(m_key)));
    // The two-argument arg() fills both places in one pass. This matters because an encoded key
    // can itself contain "%2": the key "a/b" becomes "a%2Fb", and chained arg() calls could take
    // part of it for a placeholder.
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    // The address is checked before the token and the client secret are put into the request; a
    // refusal is reported through error() and nothing is sent.
    if (securebase::refuses(request.url(), hin::adswissUrlKey(), getAdSwissPractitionerLogging())) {
        securebase::report(this, &GetAdSwissPractitioner::error, hin::adswissUrlKey());
        return;
    }
    // With redirects left alone, the credentials in the headers are not carried on to another
    // address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Authorization", "Bearer " + m_token);
    request.setRawHeader("client_id", clientId);
    request.setRawHeader("client_secret", clientSecret);
    QNetworkReply *reply = m_manager->get(request);
    qCDebug(getAdSwissPractitionerLogging) << "send() request url:" << request.url().toString();
    m_call.watch(reply, &GetAdSwissPractitioner::requestDone);
}

void GetAdSwissPractitioner::requestDone()
{
    // Takes effect only once control is back in the event loop, so the signals below still come
    // from a living object.
    deleteLater();
    m_call.finish();
    const webservice::request::Reading<domain::Practitioner> reading = readAnswer(m_call.answerToRead());
    if (!reading.ok) {
        emit error(reading.error);
        return;
    }
    emit done(reading.value);
}

webservice::request::Reading<domain::Practitioner> GetAdSwissPractitioner::readAnswer(
    const webservice::request::Received &received)
{
    webservice::request::Reading<domain::Practitioner> reading;
    const hin::OutsideCall::Answer answer = hin::OutsideCall::judge(
        received,
        {{200}, QLatin1String("application/fhir+json"), QLatin1String("Error encountered getting ADSwiss practitioner.")},
        staticMetaObject.className(), getAdSwissPractitionerLogging());
    if (!answer.ok) {
        reading.error = answer.message;
        return reading;
    }
    qCDebug(getAdSwissPractitionerLogging) << "Received:" << answer.body;
    // Unreadable JSON, or JSON that is not an object, becomes an empty object. It therefore ends
    // in the same "No practitioner found." as a bundle without entries.
    const QJsonObject bundle = QJsonDocument::fromJson(answer.body).object();
    qCDebug(getAdSwissPractitionerLogging) << "Received bundle:" << bundle;
    const QJsonArray entries = bundle.value(QStringLiteral("entry")).toArray();
    qCDebug(getAdSwissPractitionerLogging) << "Received bundle with" << entries.size() << "entries.";
    if (entries.isEmpty()) {
        reading.error = QStringLiteral("No practitioner found.");
        return reading;
    }
    // Whatever stands in the first entry is read as the practitioner.
    const QJsonObject resource = entries.first().toObject().value(QStringLiteral("resource")).toObject();
    qCDebug(getAdSwissPractitionerLogging) << "Convert first entry" << resource;
    // The parser is given reading.value to fill in place; ok is set only afterwards, so the early
    // returns above leave it unset.
    fhir::stu3::PractitionerFromJson(reading.value, resource).parse();
    reading.ok = true;
    return reading;
}
