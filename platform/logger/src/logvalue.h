#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// Values that came from outside (request texts, ids, bodies) made fit for one
// log line: control characters are written as escapes (\n, \r, \t, \xNN),
// so a value cannot start a line of its own, and a long value is cut to
// maxLength characters with its full size noted.
namespace logvalue {

constexpr int DefaultMaxLength = 4096;

QString text(const QString &value, int maxLength = DefaultMaxLength);
// Bytes taken as UTF-8; the size noted is in bytes.
QString text(const QByteArray &value, int maxLength = DefaultMaxLength);

// A card holder's data (names, birth date, numbers) as a log may show it:
// only whether it was there and how long it was.
QString masked(const QString &value);
// A context, chunk or resource as compact JSON with every text in it masked
// so: its keys and shape stay, the person does not.
QString masked(const QJsonValue &value);

} // namespace logvalue
