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

VendorCall::VendorCall(QObject *request, const QLoggingCategory &category)
    : m_request(request), m_category(category), m_call(request, category)
{
}

QNetworkRequest VendorCall::networkRequest(const QString &url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

void VendorCall::finish()
{
    m_call.finish();
    if (QNetworkReply *reply = m_call.reply())
        m_body = reply->readAll();
}

bool VendorCall::failed() const
{
    QNetworkReply *reply = m_call.reply();
    return !reply || reply->error() != QNetworkReply::NoError;
}

int VendorCall::status() const
{
    QNetworkReply *reply = m_call.reply();
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QString VendorCall::contentType() const
{
    QNetworkReply *reply = m_call.reply();
    return reply ? reply->header(QNetworkRequest::ContentTypeHeader).toString() : QString();
}

QJsonObject VendorCall::object() const
{
    return QJsonDocument::fromJson(m_body).object();
}

QString VendorCall::errorText() const
{
    const QString text = object().value(QStringLiteral("error")).toString();
    return text.isEmpty() ? replyErrorText() : text;
}

QString VendorCall::replyErrorText() const
{
    if (m_call.hasTimedOut())
        return translate("Request timed out.");
    QNetworkReply *reply = m_call.reply();
    return reply ? masked(reply->errorString(), m_deviceKey) : translate("Request lost.");
}

QString VendorCall::unexpectedStatus() const
{
    return warn(translate("Unexpected response %1.").arg(status()));
}

QString VendorCall::unexpectedFormat() const
{
    return warn(translate("Unexpected response format %1.").arg(contentType()));
}

QString VendorCall::translate(const char *text) const
{
    return QCoreApplication::translate(m_request->metaObject()->className(), text);
}

QString VendorCall::warn(const QString &message) const
{
    qCWarning(m_category).noquote() << message;
    // As text, up to a first zero byte.
    qCDebug(m_category).noquote() << QString::fromUtf8(m_body.constData());
    return message;
}

} // namespace vendor
