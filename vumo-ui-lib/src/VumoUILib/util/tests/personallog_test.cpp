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

TEST(PersonalLog, AddressesKeepAllButThePerson)
{
    const struct
    {
        QString address;
        QString masked;
    } cases[] = {
        {"https://h.test/certauth/?personId=P1234567", "https://h.test/certauth/?personId=<8 characters>"},
        {"https://h.test/a.html%3ForganisationId=O1&personId=P%26x%3D&lang=de#top",
         "https://h.test/a.html%3ForganisationId=O1&personId=<8 characters>&lang=de#top"},
        {"https://h.test/?personId=&personId=AB", "https://h.test/?personId=<empty>&personId=<2 characters>"},
        {"https://h.test/?organisationId=O1", "https://h.test/?organisationId=O1"},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(personallog::address(entry.address), entry.masked);
}

} // namespace
