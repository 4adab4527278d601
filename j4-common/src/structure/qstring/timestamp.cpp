#include "timestamp.h"

#include "constants.h"

#include <QLocale>

Q_LOGGING_CATEGORY(timestampLogging, "ch.orlaxe.vumo.vumo-service.api.util.structure.qstring.timestamp")

namespace structure {
namespace qstring {

namespace {

// QDateTime's format parser and writer cost microseconds per call, and an
// inbox holds thousands of time stamps: the common form is read and written
// by hand. Whatever the hand path does not take goes through Qt, so the
// results stay Qt's.
constexpr int TextLength = 19; // yyyy-MM-ddTHH:mm:ss

// The ASCII digits at [from, from + count), or -1.
int number(const QChar *text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const ushort c = text[i].unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool readPlain(const QString &text, QDateTime &dateTime)
{
    if (text.size() != TextLength)
        return false;
    const QChar *c = text.constData();
    if (c[4] != QLatin1Char('-') || c[7] != QLatin1Char('-') || c[10] != QLatin1Char('T') || c[13] != QLatin1Char(':')
        || c[16] != QLatin1Char(':'))
        return false;
    const int year = number(c, 0, 4);
    const int month = number(c, 5, 2);
    const int day = number(c, 8, 2);
    const int hour = number(c, 11, 2);
    const int minute = number(c, 14, 2);
    const int second = number(c, 17, 2);
    if (year < 1000 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return false;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return false;
    const QDateTime read(date, time);
    // A time the clock skips, or any other adjustment: Qt decides.
    if (!read.isValid() || read.date() != date || read.time() != time)
        return false;
    dateTime = read;
    return true;
}

void putNumber(char *at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
}

// Qt writes the digits of the system's locale; only ASCII ones are written here.
bool writePlain(const QDateTime &dateTime, QString &text)
{
    const QDate date = dateTime.date();
    if (date.year() < 1000 || date.year() > 9999 || QLocale::system().zeroDigit() != QLatin1Char('0'))
        return false;
    const QTime time = dateTime.time();
    char buffer[TextLength] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0};
    putNumber(buffer, date.year(), 4);
    putNumber(buffer + 5, date.month(), 2);
    putNumber(buffer + 8, date.day(), 2);
    putNumber(buffer + 11, time.hour(), 2);
    putNumber(buffer + 14, time.minute(), 2);
    putNumber(buffer + 17, time.second(), 2);
    text = QString::fromLatin1(buffer, TextLength);
    return true;
}

thread_local Timestamp::ReadingPass *currentPass = nullptr;

} // namespace

Timestamp::ReadingPass::ReadingPass()
    : m_outer(currentPass)
{
    currentPass = this;
}

Timestamp::ReadingPass::~ReadingPass()
{
    currentPass = m_outer;
}

QString Timestamp::create(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    QString text;
    if (writePlain(dateTime, text))
        return text;
    return dateTime.toString(constants::structure::qstring::timestamp::formatString());
}

bool Timestamp::parseAndFind(const QString &text, QDateTime &dateTime)
{
    ReadingPass *pass = currentPass;
    if (pass) {
        const auto known = pass->m_read.constFind(text);
        if (known != pass->m_read.constEnd()) {
            dateTime = *known;
            return true;
        }
    }
    if (!readPlain(text, dateTime))
        dateTime = QDateTime::fromString(text, constants::structure::qstring::timestamp::formatString());
    if (dateTime.isValid()) {
        if (pass)
            pass->m_read.insert(text, dateTime);
        return true;
    }
    qCWarning(timestampLogging).noquote() << "Unexpected invalid date format found in string: " + text;
    return false;
}

} // namespace qstring
} // namespace structure
