// Date, date-time and time texts; codings and codeable concepts.
#include "jsontestutil.h"

#include "fhir/stu3/serialization/codableconceptfromjson.h"
#include "fhir/stu3/serialization/codableconcepttojson.h"
#include "fhir/stu3/serialization/codingfromjson.h"
#include "fhir/stu3/serialization/codingtojson.h"
#include "fhir/stu3/serialization/datetimejson.h"

#include <testsupport/qtprinters.h>
#include <testsupport/tempenvironment.h>

#include <time.h>

using namespace fhir::stu3;

namespace {

// The converter is a temporary that lives only for this expression; the QString it returns is what
// the checks compare. A date-time without text comes back as a null QString, which
// UsualFormsGiveWhatQtGives tests for.
QString writeDateTime(const QDateTime &value) { return QDateTimeToJson(value).toJson(); }

TEST(DateTimeText, WritesIsoFormsWithoutFractions)
{
    const QDate date(2001, 1, 5);
    // The 250 ms are there to be lost: every date-time text below ends its time at :07. The last
    // check uses 999 ms and still expects 09:05:00, so fractions are cut off and not rounded up.
    const QTime time(14, 3, 7, 250);
    EXPECT_EQ(QDateToJson(date).toJson(), "2001-01-05");
    EXPECT_EQ(writeDateTime(QDateTime(date, time, Qt::UTC)), "2001-01-05T14:03:07Z");
    // Local time gets no suffix, so the text alone does not say which zone it was written in.
    EXPECT_EQ(writeDateTime(QDateTime(date, time, Qt::LocalTime)), "2001-01-05T14:03:07");
    EXPECT_EQ(writeDateTime(QDateTime(date, time, Qt::OffsetFromUTC, 3600)), "2001-01-05T14:03:07+01:00");
    // The offset is -(18000 + 1800) = -19800 seconds, which must come out as -05:30. An offset
    // that is not a whole hour shows that the minutes are worked out too, and that one sign covers
    // both parts.
    EXPECT_EQ(writeDateTime(QDateTime(date, time, Qt::OffsetFromUTC, -(5 * 3600 + 30 * 60))), "2001-01-05T14:03:07-05:30");
    EXPECT_EQ(QTimeToJson(QTime(9, 5, 0)).toJson(), "09:05:00");
    EXPECT_EQ(QTimeToJson(QTime(9, 5, 0, 999)).toJson(), "09:05:00");
}

// An out-of-range part such as month 13 or hour 25 makes the Qt value invalid, and it must write
// the same as a default-constructed one. A null QString equals "" in these comparisons, so null is
// told from merely empty in UsualFormsGiveWhatQtGives.
TEST(DateTimeText, NullAndInvalidValuesWriteEmpty)
{
    EXPECT_EQ(QDateToJson(QDate()).toJson(), "");
    EXPECT_EQ(QDateToJson(QDate(2001, 13, 1)).toJson(), "");
    EXPECT_EQ(writeDateTime(QDateTime()), "");
    EXPECT_EQ(QTimeToJson(QTime()).toJson(), "");
    EXPECT_EQ(QTimeToJson(QTime(25, 0)).toJson(), "");
}

TEST(DateTimeText, ReadsDates)
{
    // The refused texts fail in different ways: another notation, a month that does not exist, a
    // day that February does not have although the form is right, no text, and plain words.
    const struct {
        const char *text;
        QDate expected;
    } cases[] = {
        {"2001-01-05", QDate(2001, 1, 5)},
        {"1999-12-31", QDate(1999, 12, 31)},
        {"05.01.2001", QDate()},
        {"2001-13-05", QDate()},
        {"2001-02-30", QDate()},
        {"", QDate()},
        {"not a date", QDate()},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QDate parsed = QDateFromJson(text).parse();
        EXPECT_EQ(parsed, c.expected) << c.text;
        // A refused text must give a date that reports itself as invalid, not some default day
        // that could pass for real data.
        if (!c.expected.isValid()) {
            EXPECT_FALSE(parsed.isValid()) << c.text;
        }
    }
}

TEST(DateTimeText, ReadsDateTimes)
{
    const QDate date(2001, 1, 5);
    const struct {
        const char *text;
        QDateTime expected;
        // Kept apart from the expected value because QDateTime's == compares moments, not how they
        // are expressed. 14:03:07+01:00 equals 13:03:07 UTC, so the second case would pass the
        // equality check even if its offset had been lost.
        Qt::TimeSpec timeSpec;
    } cases[] = {
        {"2001-01-05T14:03:07Z", QDateTime(date, QTime(14, 3, 7), Qt::UTC), Qt::UTC},
        {"2001-01-05T14:03:07+01:00", QDateTime(date, QTime(13, 3, 7), Qt::UTC), Qt::OffsetFromUTC},
        {"2001-01-05T14:03:07", QDateTime(date, QTime(14, 3, 7), Qt::LocalTime), Qt::LocalTime},
        // A bare date is midnight local time.
        {"2001-01-05", QDateTime(date, QTime(0, 0), Qt::LocalTime), Qt::LocalTime},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QDateTime parsed = QDateTimeFromJson(text).parse();
        EXPECT_EQ(parsed, c.expected) << c.text;
        EXPECT_EQ(parsed.timeSpec(), c.timeSpec) << c.text;
    }
    // One bad part spoils the whole text: 2001-01-05T25:00:00 has a good date but must give a null
    // date-time, not that day at midnight.
    for (const char *bad : {"", "05.01.2001 14:03", "2001-01-05T25:00:00", "garbage"}) {
        const QString text = QString::fromUtf8(bad);
        EXPECT_TRUE(QDateTimeFromJson(text).parse().isNull()) << bad;
    }
}

TEST(DateTimeText, ReadsTimes)
{
    const QString good = QStringLiteral("09:05:00");
    EXPECT_EQ(QTimeFromJson(good).parse(), QTime(9, 5, 0));
    for (const char *bad : {"", "9h05", "24:61:00"}) {
        const QString text = QString::fromUtf8(bad);
        // Midnight is a valid QTime and not null, so isNull() also shows that a bad text is not
        // taken for 00:00:00.
        EXPECT_TRUE(QTimeFromJson(text).parse().isNull()) << bad;
    }
}

TEST(DateTimeText, WrittenDateTimesReadBackEqual)
{
    const QDateTime utc(QDate(2020, 2, 29), QTime(23, 59, 59), Qt::UTC);
    // With -7200 seconds this is 23:59:59-02:00 on the leap day, which is 01:59:59 on 1 March in
    // UTC. Writing or reading it without the offset would move both the day and the moment.
    const QDateTime offset(QDate(2020, 2, 29), QTime(23, 59, 59), Qt::OffsetFromUTC, -7200);
    for (const QDateTime &value : {utc, offset}) {
        const QString text = writeDateTime(value);
        const QDateTime back = QDateTimeFromJson(text).parse();
        EXPECT_EQ(back, value) << text.toStdString();
        // Equality above is satisfied by the same moment under another offset, so the offset has
        // to be compared by itself.
        EXPECT_EQ(back.offsetFromUtc(), value.offsetFromUtc());
    }
}

// The usual forms are read and written without Qt's general code; the
// results must be Qt's, also for texts and values just beside those forms.
TEST(DateTimeText, UsualFormsGiveWhatQtGives)
{
    // No expected values are listed, because Qt is asked for them at run time. Several texts have
    // the length of a usual form but break it in one place: "2028-11-30T10:00:0Z" has 19
    // characters like a local date-time, yet a Z where the last digit belongs, and "2028-11-3 "
    // has ten like a date. Others fit the form but test the ranges, such as year 0000, 29 February
    // 2023, hour 24 and second 60.
    const char *texts[] = {
        "2028-11-30T00:00:00", "2028-11-30T23:59:59", "2024-02-29T12:00:00", "2023-02-29T12:00:00",
        "0000-01-01T00:00:00", "0001-01-01T00:00:00", "9999-12-31T23:59:59", "2028-13-01T00:00:00",
        "2028-11-31T00:00:00", "2028-11-30T24:00:00", "2028-11-30T23:60:00", "2028-11-30T23:59:60",
        "2028-11-30t10:00:00", "2028-11-30 10:00:00", "2028-11-30T10:00:0Z", "2028/11/30T10:00:00",
        "2028-11-30T10-00:00", "+028-11-30T10:00:00", "2028-1a-30T10:00:00", "2028-11-30",
        "0000-01-01", "2028-02-30", "2028-00-10", "2028-11-3 ",
    };
    for (const char *text : texts) {
        const QString value = QString::fromUtf8(text);
        const QDateTime dateTime = QDateTimeFromJson(value).parse();
        const QDateTime qtDateTime = QDateTime::fromString(value, Qt::ISODate);
        EXPECT_EQ(dateTime, qtDateTime) << text;
        // Null, valid and time spec are compared one by one, since equal date-times can still
        // differ in how they are expressed. The text with milliseconds then shows a stray fraction
        // or offset.
        EXPECT_EQ(dateTime.isNull(), qtDateTime.isNull()) << text;
        EXPECT_EQ(dateTime.isValid(), qtDateTime.isValid()) << text;
        EXPECT_EQ(dateTime.timeSpec(), qtDateTime.timeSpec()) << text;
        EXPECT_EQ(dateTime.toString(Qt::ISODateWithMs), qtDateTime.toString(Qt::ISODateWithMs)) << text;
        // The same texts go to the date reader, also those with a time part, so whatever Qt makes
        // of the surplus characters is the rule here as well.
        const QDate date = QDateFromJson(value).parse();
        const QDate qtDate = QDate::fromString(value, Qt::ISODate);
        EXPECT_EQ(date, qtDate) << text;
        EXPECT_EQ(date.isNull(), qtDate.isNull()) << text;
    }

    const QTime time(7, 8, 9, 10);
    // These lie on both sides of the four-digit years: 1 and 9999 are the ends of the range, while
    // 10000 and -1 are valid dates beyond it. Qt has no year 0, so QDate(0, 6, 15) is as invalid
    // as QDate().
    const QDate dates[] = {QDate(2028, 11, 30), QDate(1, 1, 1), QDate(9999, 12, 31), QDate(10000, 1, 1),
                           QDate(-1, 6, 15), QDate(0, 6, 15), QDate()};
    for (const QDate &date : dates) {
        // The invalid case is spelled out as a null QString, so that the isNull() comparison below
        // has a definite value to match.
        const QString qtDate = date.isValid() ? date.toString(Qt::ISODate) : QString();
        EXPECT_EQ(QDateToJson(date).toJson(), qtDate) << qtDate.toStdString();
        EXPECT_EQ(QDateToJson(date).toJson().isNull(), qtDate.isNull());
        // With an invalid date the date-time still holds a good time but is itself invalid, and
        // must write a null text and not just the time. The offset of -9000 seconds is -02:30.
        for (const QDateTime &dateTime :
             {QDateTime(date, time, Qt::LocalTime), QDateTime(date, time, Qt::UTC),
              QDateTime(date, time, Qt::OffsetFromUTC, -9000)}) {
            const QString qt = dateTime.isValid() ? dateTime.toString(Qt::ISODate) : QString();
            EXPECT_EQ(writeDateTime(dateTime), qt) << qt.toStdString();
            EXPECT_EQ(writeDateTime(dateTime).isNull(), qt.isNull()) << qt.toStdString();
        }
    }
}

// A local date-time read again soon is not converted again; under another
// TZ it must still be what Qt makes of it there, also for a time that the
// zone skips and one that it has twice.
TEST(DateTimeText, LocalTimesReadAgainFollowTheZone)
{
    testsupport::TempEnvironment env;
    // In Zurich the clock jumps from 02:00 to 03:00 on 29 March 2026, so 02:30 does not exist, and
    // goes back from 03:00 to 02:00 on 25 October, so 02:30 comes twice. The last text is one
    // second before the epoch in UTC, -1000 ms, which covers negative values.
    const char *texts[] = {"2026-03-29T02:30:00", "2026-10-25T02:30:00", "2028-11-30T00:00:00", "1969-12-31T23:59:59"};
    // Zurich comes again after New York, so a result held over from the zone just left would show
    // up as a wrong offset.
    for (const char *zone : {"UTC", "Europe/Zurich", "America/New_York", "Europe/Zurich", ""}) {
        // An entry without characters means that TZ is removed, which is not the same as setting
        // it to an empty value.
        if (*zone)
            env.setEnv("TZ", zone);
        else
            env.unsetEnv("TZ");
        // The C library need not look at TZ again by itself; without this call, conversions could
        // go on in the previous zone.
        tzset();
        // The second round reads the same texts in the same zone again, which is when an earlier
        // conversion can be reused. The first round after a change of zone shows that nothing old
        // is reused.
        for (int round = 0; round < 2; ++round) {
            for (const char *text : texts) {
                const QString value = QString::fromUtf8(text);
                const QDateTime dateTime = QDateTimeFromJson(value).parse();
                const QDateTime expected = QDateTime::fromString(value, Qt::ISODate);
                EXPECT_EQ(dateTime.isValid(), expected.isValid()) << zone << " " << text;
                // The moment and the offset are both needed for the hour that comes twice: 02:30
                // at +02:00 and 02:30 at +01:00 write the same local text but lie an hour apart.
                EXPECT_EQ(dateTime.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch()) << zone << " " << text;
                EXPECT_EQ(dateTime.offsetFromUtc(), expected.offsetFromUtc()) << zone << " " << text;
                EXPECT_EQ(writeDateTime(dateTime), writeDateTime(expected)) << zone << " " << text;
            }
        }
    }
    // The zones above do differ at these times.
    env.setEnv("TZ", "Europe/Zurich");
    tzset();
    // Were the zone data absent or TZ without effect, the loop above could pass with each zone
    // acting alike. An offset of 3600 seconds, Zurich's winter time, rules that out.
    EXPECT_EQ(QDateTimeFromJson(QStringLiteral("2028-11-30T00:00:00")).parse().offsetFromUtc(), 3600);
}

// Sets all five fields, so that a test reading into this value can see which of them are cleared
// and which are left.
domain::Coding fullCoding()
{
    domain::Coding coding;
    coding.setSystem(QStringLiteral("urn:iso:std:iso:3166"));
    coding.setVersion(QStringLiteral("2"));
    coding.setCode(QStringLiteral("CH"));
    coding.setDisplay(QStringLiteral("Switzerland"));
    coding.setUserSelected(true);
    return coding;
}

// Unset fields leave no key at all, neither an empty string nor a false userSelected. Whole
// objects are compared, so a surplus key fails the test.
TEST(Coding, WritesOnlyWhatIsSet)
{
    EXPECT_EQ(CodingToJson(domain::Coding()).toJson(), QJsonObject());
    EXPECT_EQ(CodingToJson(fullCoding()).toJson(),
              testjson::object(R"({"system": "urn:iso:std:iso:3166", "version": "2", "code": "CH",
                                   "display": "Switzerland", "userSelected": true})"));
    domain::Coding codeOnly;
    codeOnly.setCode(QStringLiteral("x"));
    EXPECT_EQ(CodingToJson(codeOnly).toJson(), testjson::object(R"({"code": "x"})"));
}

TEST(Coding, ReadReplacesEveryField)
{
    domain::Coding coding = fullCoding();
    // Each field is unusable in its own way: a number for code, null for system, the text "true"
    // for userSelected, and no key for version and display. As the target starts out full, an
    // empty field afterwards proves that it was overwritten.
    const QJsonObject source = testjson::object(R"({"code": 7, "system": null, "userSelected": "true"})");
    CodingFromJson(coding, source).parse();
    EXPECT_TRUE(coding.system().isEmpty());
    EXPECT_TRUE(coding.version().isEmpty());
    EXPECT_TRUE(coding.code().isEmpty());
    EXPECT_TRUE(coding.display().isEmpty());
    EXPECT_FALSE(coding.userSelected()) << "only the literal true counts";
    EXPECT_TRUE(coding.isEmpty());
}

TEST(CodableConcept, CodingIsOneObjectNotAnArray)
{
    domain::CodableConcept concept;
    concept.setCoding(fullCoding());
    concept.setText(QStringLiteral("Schweiz"));
    const QJsonObject written = CodableConceptToJson(concept).toJson();
    // The reads further down take "coding" as an object, so the test stops here if it is anything
    // else.
    ASSERT_TRUE(written.value("coding").isObject());
    EXPECT_EQ(written.value("text").toString(), "Schweiz");

    domain::CodableConcept back;
    CodableConceptFromJson(back, written).parse();
    EXPECT_EQ(back.coding().system(), concept.coding().system());
    EXPECT_EQ(back.coding().version(), concept.coding().version());
    EXPECT_EQ(back.coding().code(), concept.coding().code());
    EXPECT_EQ(back.coding().display(), concept.coding().display());
    EXPECT_TRUE(back.coding().userSelected());
    EXPECT_EQ(back.text(), "Schweiz");

    // The standard FHIR array form is not looked into.
    domain::CodableConcept fromArray;
    // The coding is filled beforehand so that finding it empty means the read cleared it; a
    // default concept would look the same if the array had simply been passed over.
    fromArray.setCoding(fullCoding());
    const QJsonObject arrayForm = testjson::object(R"({"coding": [{"code": "CH"}], "text": "T"})");
    CodableConceptFromJson(fromArray, arrayForm).parse();
    EXPECT_TRUE(fromArray.coding().isEmpty());
    EXPECT_EQ(fromArray.text(), "T");
}

TEST(CodableConcept, EmptinessAndPartialReads)
{
    EXPECT_EQ(CodableConceptToJson(domain::CodableConcept()).toJson(), QJsonObject());

    // userSelected alone is "empty" yet still written.
    domain::Coding selected;
    // isEmpty() does not look at userSelected, and the concept's isEmpty() follows its coding. The
    // writer goes by the single fields, so an empty coding or concept can still produce JSON, and
    // isEmpty() must not be used to predict that nothing is written.
    selected.setUserSelected(true);
    domain::CodableConcept concept;
    concept.setCoding(selected);
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_TRUE(concept.isEmpty());
    EXPECT_EQ(CodableConceptToJson(concept).toJson(), testjson::object(R"({"coding": {"userSelected": true}})"));

    // A missing text keeps the old one; the coding is always replaced.
    domain::CodableConcept held;
    held.setCoding(fullCoding());
    held.setText(QStringLiteral("kept"));
    // The new coding has only a code. The old display "Switzerland" must go with the rest, since
    // keeping it would label FR with the wrong country.
    const QJsonObject source = testjson::object(R"({"coding": {"code": "FR"}})");
    CodableConceptFromJson(held, source).parse();
    EXPECT_EQ(held.text(), "kept");
    EXPECT_EQ(held.coding().code(), "FR");
    EXPECT_TRUE(held.coding().display().isEmpty());
}

} // namespace
