#include "startlimit.h"

#include <QList>
#include <QRegularExpression>

#include <limits>
#include <utility>

namespace {

// A time span as the service manager prints it ("10s", "1min 30s",
// "1.500s", "0"); false for "infinity" or anything else.
bool parseTimeSpan(const QByteArray &text, qint64 *milliseconds)
{
    static const QList<std::pair<QByteArray, double>> units = {
        {"y", 31557600000.0}, {"month", 2629800000.0}, {"w", 604800000.0}, {"d", 86400000.0},
        {"h", 3600000.0},     {"min", 60000.0},        {"s", 1000.0},       {"ms", 1.0},
        {"us", 0.001},
    };
    static const QRegularExpression part(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)([a-z]*)$"));
    const QList<QByteArray> parts = text.simplified().split(' ');
    if (text.trimmed().isEmpty())
        return false;
    double total = 0;
    for (const QByteArray &token : parts) {
        const QRegularExpressionMatch match = part.match(QString::fromLatin1(token));
        if (!match.hasMatch())
            return false;
        const QByteArray unit = match.captured(2).toLatin1();
        double factor = unit.isEmpty() ? 1000.0 : -1;
        for (const auto &known : units) {
            if (known.first == unit)
                factor = known.second;
        }
        if (factor < 0)
            return false;
        total += match.captured(1).toDouble() * factor;
    }
    if (total > double(std::numeric_limits<qint64>::max() / 2))
        return false;
    // Rounded up: a shorter interval would space restarts too closely.
    const qint64 whole = qint64(total);
    *milliseconds = double(whole) < total ? whole + 1 : whole;
    return true;
}

} // namespace

StartLimit parseStartLimit(const QByteArray &showOutput)
{
    StartLimit limit;
    for (const QByteArray &line : showOutput.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray name = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (name == "StartLimitIntervalUSec") {
            qint64 interval = 0;
            if (parseTimeSpan(value, &interval))
                limit.intervalMs = interval;
        } else if (name == "StartLimitBurst") {
            bool ok = false;
            const uint burst = value.toUInt(&ok);
            if (ok && burst <= uint(std::numeric_limits<int>::max()))
                limit.burst = int(burst);
        }
    }
    return limit;
}

qint64 restartSpacingMs(const StartLimit &limit)
{
    // The service manager applies no limit when either is 0.
    if (limit.intervalMs <= 0 || limit.burst <= 0)
        return 0;
    // A window opens at a start and holds every start up to the interval
    // after it, its end included: starts more than interval / (burst - 1)
    // apart leave at most burst - 1 in it.
    return limit.intervalMs / qMax(1, limit.burst - 1) + 1;
}

QString startLimitText(const StartLimit &limit)
{
    return QStringLiteral("%1 starts in %2 ms").arg(limit.burst).arg(limit.intervalMs);
}
