#include "querywrapper.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

Q_LOGGING_CATEGORY(QueryWrapperLogging, "ch.orlaxe.vumo-service.vezaduvevi.querywrapper")

namespace web {

namespace {

const char contentTypeHeader[] = "Content-Type";

QNetworkRequest makeRequest(const QString &baseUrl, const QString &path, const QString &contentType)
{
    QNetworkRequest request(QUrl::fromUserInput(baseUrl + path));
    request.setRawHeader(contentTypeHeader, contentType.toUtf8());
    return request;
}

void connectFinished(QNetworkReply *reply, const QueryWrapper::Callback &callback)
{
    if (callback)
        QObject::connect(reply, &QNetworkReply::finished, reply, callback, Qt::DirectConnection);
}

} // namespace

QueryWrapper QueryWrapper::get(QNetworkAccessManager &manager, const QString &baseUrl, const QString &path,
                               ContentType contentType, const Callback &callback)
{
    QNetworkReply *reply = manager.get(makeRequest(baseUrl, path, contentTypeString(contentType)));
    connectFinished(reply, callback);
    return QueryWrapper(reply);
}

QueryWrapper QueryWrapper::post(QNetworkAccessManager &manager, const QString &baseUrl, const QString &path,
                                const QJsonDocument &body, const Callback &callback)
{
    QNetworkReply *reply = manager.post(makeRequest(baseUrl, path, contentTypeString(json)), body.toJson());
    connectFinished(reply, callback);
    return QueryWrapper(reply);
}

QueryWrapper::HttpCode QueryWrapper::httpCode() const
{
    if (!m_reply)
        return HttpCode(0);
    return HttpCode(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
}

QueryWrapper::ContentType QueryWrapper::contentType() const
{
    if (!m_reply)
        return other;
    return parseContentTypeString(QString::fromUtf8(m_reply->rawHeader(contentTypeHeader)));
}

QueryWrapper::ContentType QueryWrapper::parseContentTypeString(const QString &text)
{
    if (text.contains(contentTypeString(fhirJson)))
        return fhirJson;
    if (text.contains(contentTypeString(json)))
        return json;
    return other;
}

QString QueryWrapper::contentTypeString(ContentType contentType)
{
    switch (contentType) {
    case json: return QStringLiteral("application/json; charset=utf-8");
    case fhirJson: return QStringLiteral("application/fhir+json; charset=utf-8");
    case other: break;
    }
    return QStringLiteral("unknown");
}

bool QueryWrapper::find(QJsonDocument &document) const
{
    const QByteArray body = rawResponse();
    QJsonParseError parseError;
    document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCWarning(QueryWrapperLogging).noquote()
            << QStringLiteral("Json parse error; \"%1\" trying to parse content: ").arg(parseError.errorString())
                   + QString::fromUtf8(body);
        return false;
    }
    return true;
}

QByteArray QueryWrapper::rawResponse() const
{
    if (!m_reply)
        return QByteArray();
    return m_reply->readAll();
}

QString QueryWrapper::responseContentString() const
{
    const QByteArray body = rawResponse();
    const int zero = body.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? body : body.left(zero));
}

QString QueryWrapper::errorString() const
{
    if (!m_reply)
        return QString();
    return m_reply->errorString();
}

QueryWrapper::Error QueryWrapper::error(const QString &message) const
{
    Error result;
    result.statusCode = httpCode().code();
    result.networkError = m_reply ? m_reply->error() : QNetworkReply::NoError;
    result.message = message;
    qCWarning(QueryWrapperLogging).noquote() << message + QStringLiteral(": ") + responseContentString();
    return result;
}

QueryWrapper::Error QueryWrapper::errorStandard() const
{
    return error(QStringLiteral("Unexpected response %1: %2").arg(QString::number(httpCode().code()), errorString()));
}

QueryWrapper::Error QueryWrapper::errorWrongFormat(ContentType expected) const
{
    QString received = m_reply ? QString::fromUtf8(m_reply->rawHeader(contentTypeHeader)) : QString();
    if (received.isEmpty())
        received = QStringLiteral("undefined");
    return error(QStringLiteral("Unexpected content format %1 encountered. Expected %2")
                     .arg(received, contentTypeString(expected)));
}

QueryWrapper::Error QueryWrapper::errorWrongContent(const QString &expectedContent) const
{
    return error(QStringLiteral("Expected content of type %1 not found.").arg(expectedContent));
}

} // namespace web
