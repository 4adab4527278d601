#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkAccessManager;

Q_DECLARE_LOGGING_CATEGORY(QueryWrapperLogging)

namespace web {

// Sends one JSON request and answers the caller's questions about its reply.
// A copyable value over the reply; it never owns or deletes it (the network
// access manager or the caller does). Inspect it from the callback, which
// runs when the reply has finished.
class QueryWrapper
{
public:
    class HttpCode
    {
    public:
        explicit HttpCode(qint32 code = 0) : m_code(code) {}
        qint32 code() const { return m_code; }
        bool isSuccessful() const { return m_code >= 200 && m_code < 300; }

    private:
        qint32 m_code;
    };

    enum ContentType {
        other = 0,
        json = 1,
        fhirJson = 2,
    };

    struct Error
    {
        qint32 statusCode = 0;
        QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
        QString message;
    };

    using Callback = std::function<void()>;

    QueryWrapper() = default;

    static QueryWrapper get(QNetworkAccessManager &manager, const QString &baseUrl, const QString &path,
                            ContentType contentType, const Callback &callback);
    static QueryWrapper post(QNetworkAccessManager &manager, const QString &baseUrl, const QString &path,
                             const QJsonDocument &body, const Callback &callback);

    HttpCode httpCode() const;
    ContentType contentType() const;
    // The reply itself, for callers that bound its wait and release it.
    QNetworkReply *reply() const { return m_reply; }

    static ContentType parseContentTypeString(const QString &text);
    static QString contentTypeString(ContentType contentType);

    // Each of these consumes what is left of the body.
    bool find(QJsonDocument &document) const;
    QByteArray rawResponse() const;
    QString responseContentString() const;

    QString errorString() const;
    Error errorStandard() const;
    Error errorWrongFormat(ContentType expected) const;
    Error errorWrongContent(const QString &expectedContent) const;

private:
    explicit QueryWrapper(QNetworkReply *reply) : m_reply(reply) {}
    Error error(const QString &message) const;

    // Guarded, so a wrapper kept past its reply reads as one without reply.
    QPointer<QNetworkReply> m_reply;
};

} // namespace web
