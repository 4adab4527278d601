/*
 * Makes outside values fit for a log line in two ways. text() keeps the content but escapes
 * control characters and cuts the length, both through escaped(). masked() replaces texts by their
 * length, and for JSON walks the whole value through maskedValue() before printing it.
 */
#include "logvalue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace logvalue {
namespace {

// The limit counts UTF-16 units of the input, not of the output, so escapes can make the result
// longer than maxLength. With maxLength 2, "a", a tab and "b" give "a\t ... (3 characters)", the
// tab written as its escape.
QString escaped(const QString &value, int maxLength, qint64 fullSize, const char *unit)
{
    QString out;
    out.reserve(qMin(value.size(), maxLength) + 16);
    int taken = 0;
    for (const QChar c : value) {
        if (taken == maxLength)
            break;
        ++taken;
        const ushort u = c.unicode();
        // Doubling the backslash keeps a typed "\n" distinct from a real line break. In the
        // numeric escapes two digits are the minimum: 0x07 gives \x07, U+2028 gives \x2028.
        if (u == '\\')
            out += QLatin1String("\\\\");
        else if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (taken < value.size())
        out += QStringLiteral(" ... (%1 %2)").arg(fullSize).arg(QLatin1String(unit));
    return out;
}

// Works down through arrays and objects and replaces only strings; numbers, booleans, null and
// object keys come back unchanged.
QJsonValue maskedValue(const QJsonValue &value)
{
    if (value.isString())
        return masked(value.toString());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &element : value.toArray())
            array.append(maskedValue(element));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = maskedValue(it.value());
        return object;
    }
    return value;
}

} // namespace

QString text(const QString &value, int maxLength)
{
    return escaped(value, maxLength, value.size(), "characters");
}

// UTF-8 needs at most three bytes for one UTF-16 unit. With the default limit, 16384 kept bytes
// therefore decode to more than 4096 units, so escaped() still sees that the value was cut and
// notes its full size.
QString text(const QByteArray &value, int maxLength)
{
    // Only what is kept is decoded: a 64 MiB body costs no more than 4 KiB.
    return escaped(QString::fromUtf8(value.left(maxLength * 4)), maxLength, value.size(), "bytes");
}

QString masked(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("<empty>") : QStringLiteral("<%1 characters>").arg(value.size());
}

QString masked(const QJsonValue &value)
{
    // QJsonDocument holds only an object or an array, so other values are printed by hand below.
    // {"age":4,"name":"Anna"} becomes {"age":4,"name":"<4 characters>"}.
    const QJsonValue shape = maskedValue(value);
    if (shape.isObject())
        return QString::fromUtf8(QJsonDocument(shape.toObject()).toJson(QJsonDocument::Compact));
    if (shape.isArray())
        return QString::fromUtf8(QJsonDocument(shape.toArray()).toJson(QJsonDocument::Compact));
    if (shape.isString())
        return shape.toString();
    if (shape.isBool())
        return shape.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (shape.isDouble())
        return QString::number(shape.toDouble());
    return shape.isNull() ? QStringLiteral("null") : QStringLiteral("undefined");
}

} // namespace logvalue
