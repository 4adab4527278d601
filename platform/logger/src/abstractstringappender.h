#pragma once

#include "abstractappender.h"

#include <QVector>

// An appender that renders each record as text through a format string.
//
// Placeholders, each optionally with a width: "%-7l" pads on the right to 7
// characters, "%7l" on the left; longer values are never cut.
//   %t{pattern}  local time of the message in a QDateTime pattern (ISO 8601 without {pattern})
//   %T           thread number: 1 for the first thread that logs (normally the main thread), 2 for the next, ...
//   %l           level: Debug, Info, Warning, Critical, Fatal
//   %k           logging category
//   %m           message
//   %F  %i  %f   source file, line and function, when Qt provides them
//   %%           a percent sign
// Anything else is copied as it stands.
class AbstractStringAppender : public AbstractAppender
{
public:
    static QString defaultFormat();

    AbstractStringAppender();

    QString format() const;
    void setFormat(const QString &format);

    QString formattedString(const LogRecord &record) const;

private:
    struct Token
    {
        QChar kind;          // 0 for literal text
        QString text;        // literal text or the time pattern
        int width = 0;
        bool leftAlign = false;
        // For a pattern that ends in the milliseconds ("zzz"), what comes
        // before them: the same for every line of a second.
        QString secondPattern;
        // The last texts a %t made, for the lines of the same second and
        // the same millisecond.
        mutable qint64 cachedSecond = 0;
        mutable QString cachedSecondText;
        mutable qint64 cachedTimestamp = 0;
        mutable QString cachedTime;
    };

    static QString timeText(const Token &token, const LogRecord &record);

    static QVector<Token> parse(const QString &format);

    mutable QMutex m_formatMutex;
    QString m_format;
    QVector<Token> m_tokens;
};
