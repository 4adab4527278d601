#include "abstractstringappender.h"

#include "logger.h"

QString AbstractStringAppender::defaultFormat()
{
    return QStringLiteral("[%-4T][%t{yyyy-MM-ddTHH:mm:ss.zzz}][%-7l][%k] %m\n");
}

AbstractStringAppender::AbstractStringAppender()
{
    setFormat(defaultFormat());
}

QString AbstractStringAppender::format() const
{
    QMutexLocker lock(&m_formatMutex);
    return m_format;
}

void AbstractStringAppender::setFormat(const QString &format)
{
    auto tokens = parse(format);
    QMutexLocker lock(&m_formatMutex);
    m_format = format;
    m_tokens = std::move(tokens);
}

QVector<AbstractStringAppender::Token> AbstractStringAppender::parse(const QString &format)
{
    QVector<Token> tokens;
    QString literal;
    auto flushLiteral = [&] {
        if (!literal.isEmpty()) {
            Token token;
            token.text = literal;
            tokens.append(token);
            literal.clear();
        }
    };

    const int n = format.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= n) {
            literal += c;
            continue;
        }
        int j = i + 1;
        if (format.at(j) == QLatin1Char('%')) {
            literal += c;
            i = j;
            continue;
        }
        Token token;
        if (format.at(j) == QLatin1Char('-')) {
            token.leftAlign = true;
            ++j;
        }
        while (j < n && format.at(j).isDigit()) {
            token.width = token.width * 10 + format.at(j).digitValue();
            ++j;
        }
        if (j >= n || !QStringLiteral("tTlkmFif").contains(format.at(j))) {
            // Not a placeholder we know: keep the text as written.
            literal += format.mid(i, j - i + (j < n ? 1 : 0));
            i = j;
            continue;
        }
        token.kind = format.at(j);
        if (token.kind == QLatin1Char('t') && j + 1 < n && format.at(j + 1) == QLatin1Char('{')) {
            const int close = format.indexOf(QLatin1Char('}'), j + 2);
            if (close > 0) {
                token.text = format.mid(j + 2, close - j - 2);
                j = close;
            }
            // Only the last three characters may depend on the millisecond;
            // quotes could hide or add a "z".
            const QString &pattern = token.text;
            if (pattern.endsWith(QLatin1String("zzz")) && pattern.count(QLatin1Char('z')) == 3
                && !pattern.contains(QLatin1Char('\'')))
                token.secondPattern = pattern.left(pattern.size() - 3);
        }
        flushLiteral();
        tokens.append(token);
        i = j;
    }
    flushLiteral();
    return tokens;
}

QString AbstractStringAppender::timeText(const Token &token, const LogRecord &record)
{
    const auto render = [&token](const QDateTime &time) {
        return token.text.isEmpty() ? time.toString(Qt::ISODateWithMs) : time.toString(token.text);
    };
    if (record.time.isValid())
        return render(record.time);
    if (!token.cachedTime.isNull() && token.cachedTimestamp == record.timestamp)
        return token.cachedTime;
    if (token.secondPattern.isNull()) {
        token.cachedTime = render(QDateTime::fromMSecsSinceEpoch(record.timestamp, Qt::LocalTime));
    } else {
        // A local time changes its date, hour or offset only on a whole second.
        const qint64 millisecond = ((record.timestamp % 1000) + 1000) % 1000;
        const qint64 second = (record.timestamp - millisecond) / 1000;
        if (token.cachedSecondText.isNull() || token.cachedSecond != second) {
            token.cachedSecondText =
                QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).toString(token.secondPattern);
            token.cachedSecond = second;
        }
        token.cachedTime = token.cachedSecondText + QString::number(millisecond).rightJustified(3, QLatin1Char('0'));
    }
    token.cachedTimestamp = record.timestamp;
    return token.cachedTime;
}

QString AbstractStringAppender::formattedString(const LogRecord &record) const
{
    QMutexLocker lock(&m_formatMutex);
    QString out;
    out.reserve(record.message.size() + 64);
    for (const Token &token : m_tokens) {
        if (token.kind.isNull()) {
            out += token.text;
            continue;
        }
        QString value;
        switch (token.kind.toLatin1()) {
        case 't': value = timeText(token, record); break;
        case 'T': value = QString::number(record.thread); break;
        case 'l': value = Logger::levelToString(record.type); break;
        case 'k': value = record.category; break;
        case 'm': value = record.message; break;
        case 'F': value = record.file; break;
        case 'i': value = QString::number(record.line); break;
        case 'f': value = record.function; break;
        default: break;
        }
        if (token.width > 0)
            value = token.leftAlign ? value.leftJustified(token.width) : value.rightJustified(token.width);
        out += value;
    }
    return out;
}
