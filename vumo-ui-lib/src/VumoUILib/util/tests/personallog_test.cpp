#include <VumoUILib/util/personallog.h>

#include <gtest/gtest.h>

namespace {

TEST(PersonalLog, ValuesBecomeTheirPresenceAndLengthCardNumbersKeepTheLastFour)
{
    const struct
    {
        QString value;
        QString masked;
        QString cardNumber;
    } cases[] = {
        {QString(), "<empty>", "<empty>"},
        {"Bern", "<4 characters>", "<4 characters>"},
        {"12345678", "<8 characters>", "<8 characters>"},
        {"123456789", "<9 characters>", "<9 characters, ending 6789>"},
        {"80756000080000000017", "<20 characters>", "<20 characters, ending 0017>"},
        {"Zürich\nPostfach", "<15 characters>", "<15 characters, ending fach>"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.value.toStdString());
        EXPECT_EQ(personallog::masked(entry.value), entry.masked);
        EXPECT_EQ(personallog::cardNumber(entry.value), entry.cardNumber);
    }
    EXPECT_EQ(personallog::masked(QByteArray("{\"name\":\"Anna\"}")), "<15 bytes>");
    EXPECT_EQ(personallog::masked(QByteArray()), "<empty>");
    EXPECT_EQ(personallog::masked(QVariantMap{{"city", "Bern"}, {"address", ""}}),
              "{address=<empty>, city=<4 characters>}");
}

} // namespace
