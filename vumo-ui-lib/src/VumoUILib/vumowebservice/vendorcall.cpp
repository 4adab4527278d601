/*
 * Reads the vendor service's base address from settings, prepares URLs and requests for it, and
 * turns a received reply into JSON values or error texts. A request object drives VendorCall to
 * watch and finish its reply, then wraps the received data in an Answer and picks the pieces its
 * own rules need. Answer refers to that data, the context text and the logging category without
 * copying them, so all three must outlive it.
 */
#include "vendorcall.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSettings>
#include <QUrl>

namespace vendor {

QString defaultBaseUrl()
{
    // A vendor service on this machine; the application writes the real
    // address into the setting at start-up.
    return QStringLiteral("http://localhost:8080/vumo-webservice");
}

QString baseUrl()
{
    return QSettings().value(baseUrlKey(), defaultBaseUrl()).toString();
}

QString systemBaseUrl()
{
    // The names are passed explicitly because this scope needs them, and a value in the user's own
    // settings has no effect here.
    const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
                             QCoreApplication::applicationName());
    return settings.value(baseUrlKey(), defaultBaseUrl()).toString();
}

QString segment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString masked(QString text, const QString &deviceKey)
{
    // An empty search text would match at every position and scatter the mask through the whole
    // text.
    if (deviceKey.isEmpty())
        return text;
    text.replace(deviceKey, maskedValue());
    // Also where it stands percent-encoded, as in a URL.
    return text.replace(segment(deviceKey), maskedValue());
}

IssuedCertificate IssuedCertificate::fromJson(const QJsonObject &object)
{
    IssuedCertificate issued;
    issued.rootCaCertificate = object.value(QStringLiteral("rootCertificationAuthorityCertificate")).toString();
    issued.caCertificate = object.value(QStringLiteral("certificationAuthorityCertificate")).toString();
    issued.certificate = object.value(QStringLiteral("clientCertificate")).toString();
    issued.validFrom =
        QDateTime::fromString(object.value(QStringLiteral("certificateValidFrom")).toString(), Qt::ISODate);
    issued.validUntil =
        QDateTime::fromString(object.value(QStringLiteral("certificateValidUntil")).toString(), Qt::ISODate);
    return issued;
}

Answer::Answer(const webservice::request::Received &received, const char *context, const QLoggingCategory &category,
               const QString &deviceKey)
    : m_received(received), m_context(context), m_category(category), m_deviceKey(deviceKey)
{
}

VendorCall::VendorCall(QObject *request, const QLoggingCategory &category) : m_call(request, category)
{
}

QNetworkRequest VendorCall::networkRequest(const QString &url)
{
    // Tolerant mode encodes a stray "%" as "%25" but leaves a valid "%2F" alone, so values already
    // passed through segment() keep their encoding.
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QJsonObject Answer::object() const
{
    return QJsonDocument::fromJson(m_received.body).object();
}

QString Answer::errorText() const
{
    // A body that is no JSON object, or an "error" that is no string, gives an empty text here and
    // so falls back to the reply's own text.
    const QString text = object().value(QStringLiteral("error")).toString();
    return text.isEmpty() ? replyErrorText() : text;
}

QString Answer::replyErrorText() const
{
    // The time-out is asked first because it aborts the reply, whose own text would then only
    // speak of a cancelled operation.
    if (m_received.timedOut)
        return translate("Request timed out.");
    return m_received.lost ? translate("Request lost.") : masked(m_received.errorText, m_deviceKey);
}

QString Answer::unexpectedStatus() const
{
    return warn(translate("Unexpected response %1.").arg(status()));
}

QString Answer::unexpectedFormat() const
{
    return warn(translate("Unexpected response format %1.").arg(contentType()));
}

QString Answer::translate(const char *text) const
{
    // Without a matching entry in the context, the English source text comes back.
    return QCoreApplication::translate(m_context, text);
}

QString Answer::warn(const QString &message) const
{
    qCWarning(m_category).noquote() << message;
    // As text, up to a first zero byte.
    qCDebug(m_category).noquote() << QString::fromUtf8(m_received.body.constData());
    return message;
}

} // namespace vendor
