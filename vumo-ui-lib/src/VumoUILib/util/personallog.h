#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What log lines write in place of a card holder's data (name, address,
// birth date, numbers) and of bodies that carry them: only whether a value
// was there and how long it was. The log is kept and sent with support cases.
namespace personallog {

inline QString masked(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("<empty>") : QStringLiteral("<%1 characters>").arg(value.size());
}

inline QString masked(const QByteArray &body)
{
    return body.isEmpty() ? QStringLiteral("<empty>") : QStringLiteral("<%1 bytes>").arg(body.size());
}

// Each key with its value masked.
inline QString masked(const QVariantMap &values)
{
    QStringList parts;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        parts << it.key() + QLatin1Char('=') + masked(it.value().toString());
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// A card number as its length and, when it is long enough that they do not
// give it away, its last four characters.
inline QString cardNumber(const QString &number)
{
    if (number.size() <= 8)
        return masked(number);
    return QStringLiteral("<%1 characters, ending %2>").arg(number.size()).arg(number.right(4));
}

// A web address with the value of each "personId" parameter (the patient
// in the vaccination record) masked as above; the rest as it stands.
inline QString address(const QString &text)
{
    static const QRegularExpression person(QStringLiteral("(personId=)([^&#]*)"));
    QString result;
    int from = 0;
    QRegularExpressionMatchIterator it = person.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += text.midRef(from, match.capturedStart(2) - from) + masked(match.captured(2));
        from = match.capturedEnd(2);
    }
    return result + text.midRef(from);
}

} // namespace personallog
