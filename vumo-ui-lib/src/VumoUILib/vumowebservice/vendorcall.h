#pragma once

// What the requests to the vendor's web service share: the base address, the
// values of a path as one encoded segment each, the network request, the
// reply watched (TLS errors logged and never ignored, the transfer time-out,
// the release of the reply) and the pieces of their answer rules. Each
// request puts the pieces together after its own rules.

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

namespace vendor {

// User setting with the base address of the vendor's web service.
inline QString baseUrlKey() { return QStringLiteral("vumowebservice/url"); }
// Where the setting is missing: plain HTTP on this machine, port 8080.
QString defaultBaseUrl();
// The setting in the user settings store, else the default.
QString baseUrl();
// The setting in the application's system-scope INI store, else the default.
QString systemBaseUrl();

// A value as one segment of a URL path: percent-encoded, so that "/", "?"
// and "#" stay part of the value.
QString segment(const QString &value);

// For the log: the text with the device key (from which passwords derive)
// masked wherever it occurs.
QString masked(QString text, const QString &deviceKey);
inline QString maskedValue() { return QStringLiteral("***"); }

// What the service issues for a signed request: the client certificate, the
// issuing and the root authority's certificate (PEM texts as sent) and the
// validity, read from a reply object. Missing members read as empty texts and
// invalid dates.
struct IssuedCertificate
{
    QString rootCaCertificate;
    QString caCertificate;
    QString certificate;
    QDateTime validFrom;
    QDateTime validUntil;

    static IssuedCertificate fromJson(const QJsonObject &object);
};

// A finished answer of the vendor's service and the pieces of the answer
// rules over it; texts are translated in the context (the request's class
// name) and logged in the category.
class Answer
{
public:
    Answer(const webservice::request::Received &received, const char *context, const QLoggingCategory &category,
           const QString &deviceKey = QString());

    // The reply reports a network error (HTTP statuses of 400 and above, a
    // time-out and TLS failures included).
    bool failed() const { return m_received.failed(); }
    // The HTTP status; 0 when no answer came.
    int status() const { return m_received.status; }
    // "Content-Type" as received; empty when absent.
    QString contentType() const { return m_received.contentTypeText(); }
    bool hasJsonContent() const { return contentType().contains(QLatin1String("application/json")); }
    const QByteArray &body() const { return m_received.body; }
    // The body's JSON object; {} for anything else.
    QJsonObject object() const;

    // The text of a failed reply: the string "error" of a JSON object body
    // when not empty, else the network layer's (or the time-out's) text.
    QString errorText() const;
    // The reply's own text; "Request timed out." after the time-out.
    QString replyErrorText() const;

    // "Unexpected response %1." with the status, and "Unexpected response
    // format %1." with the content type; each logged as a warning with the
    // body at debug level.
    QString unexpectedStatus() const;
    QString unexpectedFormat() const;

private:
    QString translate(const char *text) const;
    QString warn(const QString &message) const;

    const webservice::request::Received &m_received;
    const char *m_context;
    const QLoggingCategory &m_category;
    QString m_deviceKey;
};

class VendorCall
{
public:
    VendorCall(QObject *request, const QLoggingCategory &category);

    // Default 30000 ms without data moving; an expiry aborts the reply, a
    // network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // For the URL text parsed in tolerant mode, with "Content-Type"
    // "application/json"; the system's trust applies.
    static QNetworkRequest networkRequest(const QString &url);

    template<typename Request>
    void watch(QNetworkReply *reply, void (Request::*requestDone)())
    {
        m_call.watch(reply, requestDone);
    }
    QBuffer *upload(const QByteArray &body) const { return m_call.upload(body); }

    // First step of the answer handler: the time-out stops, the answer is
    // read and the reply is released once control is back in the event loop.
    void finish() { m_call.finish(); }
    const webservice::request::Received &received() const { return m_call.received(); }
    const webservice::request::Received &answerToRead() const { return m_call.answerToRead(); }

private:
    webservice::request::LocalServiceCall m_call;
};

} // namespace vendor
