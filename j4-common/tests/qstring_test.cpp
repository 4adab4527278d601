#include "structure/qstring/statusplugin.h"
#include "structure/qstring/statustask.h"
#include "structure/qstring/timespan.h"
#include "structure/qstring/timestamp.h"

#include <testsupport/logcapture.h>

#include <QTimeZone>

#include <gtest/gtest.h>

using common::status::Plugin;
using common::status::Task;
using structure::qstring::StatusPlugin;
using structure::qstring::StatusTask;
using structure::qstring::Timestamp;

namespace {

const QString timestampCategory = QStringLiteral("ch.orlaxe.vumo.vumo-service.api.util.structure.qstring.timestamp");

TEST(StatusCodecTest, TextsRoundTripAndOutOfRangeFallsBackToZero)
{
    const QStringList pluginTexts{"nosettings", "incompletesettings", "pending", "ready"};
    const QStringList taskTexts{"inactive", "start", "error", "finished"};
    for (int value = 0; value < 4; ++value) {
        SCOPED_TRACE(value);
        EXPECT_EQ(StatusPlugin::create(static_cast<Plugin>(value)), pluginTexts.at(value));
        EXPECT_EQ(StatusPlugin::parse(pluginTexts.at(value)), static_cast<Plugin>(value));
        EXPECT_EQ(StatusTask::create(static_cast<Task>(value)), taskTexts.at(value));
        EXPECT_EQ(StatusTask::parse(taskTexts.at(value)), static_cast<Task>(value));
    }
    EXPECT_EQ(StatusPlugin::create(static_cast<Plugin>(7)), "nosettings");
    EXPECT_EQ(StatusTask::create(static_cast<Task>(7)), "inactive");
}

TEST(StatusCodecTest, ParseIsExactWithoutLog)
{
    testsupport::LogCapture log;
    for (const char *text : {"Ready", "ready ", " ready", "", "READY"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(StatusPlugin::parse(QString::fromUtf8(text)).has_value());
    }
    EXPECT_FALSE(StatusTask::parse("Finished").has_value());
    EXPECT_TRUE(log.messages().isEmpty()) << log.dump().toStdString();
}

TEST(TimestampTest, WritesOwnClockReadingAndReadsBackAsLocal)
{
    const QDateTime utc(QDate(2024, 3, 5), QTime(7, 8, 9, 500), Qt::UTC);
    EXPECT_EQ(Timestamp::create(utc), "2024-03-05T07:08:09");
    const QDateTime offset(QDate(2024, 3, 5), QTime(23, 0, 0), QTimeZone(5 * 3600));
    EXPECT_EQ(Timestamp::create(offset), "2024-03-05T23:00:00");
    EXPECT_EQ(Timestamp::create(QDateTime()), "");

    QDateTime read;
    ASSERT_TRUE(Timestamp::parseAndFind(Timestamp::create(utc), read));
    EXPECT_EQ(read.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(read.date(), utc.date());
    EXPECT_EQ(read.time(), QTime(7, 8, 9));
}

TEST(TimestampTest, OtherFormsAreRejectedWithWarningAndInvalidTarget)
{
    const char *texts[] = {"2024-03-05T07:08:09.123", "2024-03-05T07:08:09Z", "2024-03-05 07:08:09", "",
                           "2024-13-05T07:08:09"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        testsupport::LogCapture log;
        QDateTime target(QDate(2001, 2, 3), QTime(4, 5, 6));
        EXPECT_FALSE(Timestamp::parseAndFind(QString::fromUtf8(text), target));
        EXPECT_FALSE(target.isValid());
        EXPECT_TRUE(log.contains(QtWarningMsg,
                                 QStringLiteral("Unexpected invalid date format found in string: ") + text,
                                 timestampCategory))
            << log.dump().toStdString();
    }
}

// Reading and writing take a short cut for the usual form: what they give
// must be what Qt's own format parser and writer give.
TEST(TimestampTest, AgreesWithQtsFormatReaderAndWriter)
{
    const QString format = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    const char *texts[] = {"2024-03-05T07:08:09", "1999-12-31T23:59:59", "2024-02-29T00:00:00", "2023-02-29T10:00:00",
                           "2024-03-31T02:30:00", "2024-10-27T02:30:00", "2024-04-31T10:00:00", "2024-03-05T24:00:00",
                           "2024-03-05T07:60:09", "0999-03-05T07:08:09", "2024-3-05T07:08:09", "2024-03-05T7:08:09",
                           "+024-03-05T07:08:09", "-024-03-05T07:08:09", "2024-03-05t07:08:09", "2024-03-05T07:08:0x",
                           "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-03-05T07:08:09"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        testsupport::LogCapture log;
        const QDateTime expected = QDateTime::fromString(QString::fromUtf8(text), format);
        QDateTime read(QDate(2001, 2, 3), QTime(4, 5, 6));
        EXPECT_EQ(Timestamp::parseAndFind(QString::fromUtf8(text), read), expected.isValid());
        EXPECT_EQ(read.isValid(), expected.isValid());
        if (expected.isValid()) {
            EXPECT_EQ(read, expected);
            EXPECT_EQ(read.timeSpec(), expected.timeSpec());
            EXPECT_EQ(read.date(), expected.date());
            EXPECT_EQ(read.time(), expected.time());
        }
    }

    const QDateTime written[] = {
        QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 999)),
        QDateTime(QDate(1000, 1, 1), QTime(0, 0)),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)),
        QDateTime(QDate(999, 12, 31), QTime(23, 59, 59)),
        QDateTime(QDate(-44, 3, 15), QTime(12, 0)),
        QDateTime(QDate(12345, 1, 2), QTime(3, 4, 5)),
        QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC),
        QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::OffsetFromUTC, -9 * 3600),
    };
    for (const QDateTime &dateTime : written) {
        SCOPED_TRACE(dateTime.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(Timestamp::create(dateTime), dateTime.toString(format));
    }
}

// A pass reads each text once; what it gives, a rejection with its warning
// included, is what a reading without it gives.
TEST(TimestampTest, APassGivesWhatSingleReadingsGive)
{
    const QStringList texts{"2024-03-05T07:08:09", "2024-03-05T07:08:09", "2024-03-05 07:08:09", "1999-12-31T23:59:59",
                            "2024-03-05 07:08:09", "2024-03-05T07:08:09"};
    const auto readAll = [&texts] {
        QList<QPair<bool, QDateTime>> readings;
        for (const QString &text : texts) {
            QDateTime read;
            const bool ok = Timestamp::parseAndFind(text, read);
            readings.append({ok, read});
        }
        return readings;
    };
    testsupport::LogCapture log;
    const auto single = readAll();
    const int warnings = log.messages().size();
    EXPECT_EQ(warnings, 2) << log.dump().toStdString();
    log.clear();
    {
        Timestamp::ReadingPass pass;
        EXPECT_EQ(readAll(), single);
        {
            Timestamp::ReadingPass inner;
            EXPECT_EQ(readAll(), single);
        }
        EXPECT_EQ(readAll(), single);
    }
    EXPECT_EQ(log.messages().size(), 3 * warnings) << log.dump().toStdString();
    EXPECT_EQ(readAll(), single);
}

TEST(TimespanTest, DecimalSecondsAndZeroForAnythingElse)
{
    using structure::content::Timespan;
    EXPECT_EQ(structure::qstring::Timespan::create(Timespan(90)), "90");
    EXPECT_EQ(structure::qstring::Timespan::create(Timespan(-15)), "-15");

    const struct
    {
        const char *text;
        qint64 seconds;
    } cases[] = {{"90", 90}, {"-15", -15}, {"01:30:00", 0}, {"", 0}, {"1.5", 0}, {"90s", 0},
                 {"9223372036854775807", std::numeric_limits<qint64>::max()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Timespan span(123);
        EXPECT_TRUE(structure::qstring::Timespan::parseAndFind(QString::fromUtf8(c.text), span));
        EXPECT_EQ(span.seconds(), c.seconds);
    }
}

} // namespace
