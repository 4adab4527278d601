#include "logvalue.h"

namespace logvalue {
namespace {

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

} // namespace

QString text(const QString &value, int maxLength)
{
    return escaped(value, maxLength, value.size(), "characters");
}

QString text(const QByteArray &value, int maxLength)
{
    // Only what is kept is decoded: a 64 MiB body costs no more than 4 KiB.
    return escaped(QString::fromUtf8(value.left(maxLength * 4)), maxLength, value.size(), "bytes");
}

} // namespace logvalue
