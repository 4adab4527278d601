/*
 * Checks AhvValidator, which judges Swiss AHV numbers written like 756.1234.5678.97, against a
 * table of texts and the states expected for them. Every row runs through one parameterised test,
 * which also demands that text and cursor come back unchanged. Two further tests go beyond the
 * table: one searches the captured log for parts of the number, the other feeds in unfinished and
 * senseless input.
 */
#include <VumoUILib/qml/ahvvalidator.h>

#include <testsupport/logcapture.h>

#include <gtest/gtest.h>

#include <QString>

namespace {

struct AhvCase
{
    const char *text;
    QValidator::State expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// AhvCase; without it a failing row would be shown as raw bytes.
void PrintTo(const AhvCase &c, std::ostream *os)
{
    *os << '"' << QString::fromUtf8(c.text).toStdString() << '"';
}

class AhvValidatorTable : public ::testing::TestWithParam<AhvCase>
{
};

TEST_P(AhvValidatorTable, AnswersWithoutTouchingTextOrCursor)
{
    const QString original = QString::fromUtf8(GetParam().text);
    QString text = original;
    // Not 0, so that a validator that resets the cursor is noticed; for the empty row it even lies
    // past the end.
    int pos = 5;
    AhvValidator validator;

    EXPECT_EQ(validator.validate(text, pos), GetParam().expected);
    EXPECT_EQ(text, original);
    EXPECT_EQ(pos, 5);

    validator.fixup(text);
    EXPECT_EQ(text, original);
}

TEST(AhvValidator, LogsNoDigitsOfTheNumber)
{
    testsupport::LogCapture log;
    QString text = QStringLiteral("756.9217.0769.85");
    int pos = 0;
    AhvValidator validator;
    ASSERT_EQ(validator.validate(text, pos), QValidator::Acceptable);
    // Proves that the capture works: with an empty log the two checks below would pass without
    // showing anything.
    EXPECT_TRUE(log.contains(QStringLiteral("Calculated check digit:"))) << log.dump().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("9217"))) << log.dump().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("0769"))) << log.dump().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, AhvValidatorTable,
    ::testing::Values(
        // An empty field does not block the dialog.
        AhvCase{"", QValidator::Acceptable},
        // Weighted sum 123: check digit 7.
        AhvCase{"756.1234.5678.97", QValidator::Acceptable},
        AhvCase{"756.9217.0769.85", QValidator::Acceptable},
        AhvCase{"756.1234.5678.96", QValidator::Intermediate},
        AhvCase{"757.1234.5678.97", QValidator::Intermediate},
        // Its check digit is right (sum 124): only the 756 rule refuses it.
        AhvCase{"757.1234.5678.96", QValidator::Intermediate},
        AhvCase{"756-1234-5678-97", QValidator::Intermediate},
        AhvCase{"756.1234.56a8.97", QValidator::Intermediate},
        AhvCase{"756.1234.5678.9", QValidator::Intermediate},
        AhvCase{"756.1234.5678.970", QValidator::Intermediate},
        AhvCase{"7561234567897", QValidator::Intermediate},
        AhvCase{"756 1234 5678 97", QValidator::Intermediate},
        // Digits of other scripts are no AHV digits.
        AhvCase{"٧٥٦.١٢٣٤.٥٦٧٨.٩٧", QValidator::Intermediate},
        // Weighted sum 120, a multiple of 10: the check digit is 0, not 10.
        AhvCase{"756.1234.5678.80", QValidator::Acceptable},
        AhvCase{"756.1234.5678.81", QValidator::Intermediate},
        // Weighted sum 123: a check digit 0 is wrong.
        AhvCase{"756.1234.5678.90", QValidator::Intermediate}));

TEST(AhvValidator, NeverRefusesAKeystroke)
{
    AhvValidator validator;
    const QString number = QStringLiteral("756.1234.5678.97");
    // Lengths 1 to 15 of 16, because the empty text and the whole number are Acceptable. An
    // Invalid for one of these prefixes would make a Qt input field refuse the key just typed.
    for (int length = 1; length < number.size(); ++length) {
        QString prefix = number.left(length);
        int pos = length;
        EXPECT_EQ(validator.validate(prefix, pos), QValidator::Intermediate) << prefix.toStdString();
    }
    QString garbage = QStringLiteral("abc.defg.hijk.lm and more");
    int pos = 0;
    EXPECT_EQ(validator.validate(garbage, pos), QValidator::Intermediate);
}

} // namespace
