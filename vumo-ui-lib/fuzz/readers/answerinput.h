#pragma once

// The input of a reader target as an answer, read as the network layer would
// hand it over. An input that starts with "HTTP/" is a whole answer: a status
// line ("HTTP/1.1 404 Not Found"), header lines, an empty line and the body
// (lines end in CR LF or LF). A status below 100 stands for a transfer that
// failed before any answer (connection refused). Any other input is a body
// alone, which the target answers with each status and content type it
// cares for.

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace readerfuzz {

using webservice::request::Received;

inline QNetworkReply::NetworkError errorFor(int status)
{
    switch (status) {
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 409: return QNetworkReply::ContentConflictError;
    case 500: return QNetworkReply::InternalServerError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: return status < 500 ? QNetworkReply::UnknownContentError : QNetworkReply::UnknownServerError;
    }
}

inline QUrl defaultUrl()
{
    return QUrl(QStringLiteral("https://127.0.0.1:8443/answer"));
}

// As a reply of the network layer would read: a status of 400 and above is
// a network error with the body still there, its text naming the URL.
inline Received answer(int status, const QByteArray &contentType, const QByteArray &body,
                       const QByteArray &reason = QByteArrayLiteral("Answer"), const QUrl &url = defaultUrl())
{
    Received received;
    received.url = url;
    if (status < 100) {
        received.error = QNetworkReply::ConnectionRefusedError;
        received.errorText = QStringLiteral("Connection refused");
        return received;
    }
    received.status = status;
    received.contentType = contentType;
    received.body = body;
    if (status >= 400) {
        received.error = errorFor(status);
        received.errorText = QStringLiteral("Error transferring %1 - server replied: %2")
                                 .arg(received.url.toString(), QString::fromLatin1(reason));
    }
    return received;
}

// The whole answer of an input that starts with "HTTP/"; nothing for a body
// alone.
inline std::optional<Received> httpAnswer(const QByteArray &input, const QUrl &url = defaultUrl())
{
    if (!input.startsWith("HTTP/"))
        return std::nullopt;
    int headEnd = input.indexOf("\r\n\r\n");
    int bodyStart = headEnd + 4;
    const int lfEnd = input.indexOf("\n\n");
    if (lfEnd >= 0 && (headEnd < 0 || lfEnd < headEnd)) {
        headEnd = lfEnd;
        bodyStart = lfEnd + 2;
    }
    if (headEnd < 0) {
        headEnd = input.size();
        bodyStart = input.size();
    }
    const QList<QByteArray> lines = input.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    const int status = statusLine.size() > 1 ? statusLine.at(1).toInt() : 0;
    const QByteArray reason = statusLine.size() > 2 ? statusLine.mid(2).join(' ') : QByteArray();
    QByteArray contentType;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-type")
            continue;
        // Repeated headers join as the network layer joins them.
        const QByteArray value = line.mid(colon + 1).trimmed();
        contentType = contentType.isEmpty() ? value : contentType + ", " + value;
    }
    return answer(status, contentType, input.mid(bodyStart), reason, url);
}

// Every answer of the input: its own when it is a whole answer, else the
// body with each status under the content type.
inline QList<Received> answers(const uint8_t *data, size_t size, std::initializer_list<int> statuses,
                               const QByteArray &contentType, const QUrl &url = defaultUrl())
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    if (const std::optional<Received> whole = httpAnswer(input, url))
        return {*whole};
    QList<Received> all;
    for (const int status : statuses)
        all << answer(status, contentType, input, QByteArrayLiteral("Answer"), url);
    return all;
}

} // namespace readerfuzz
