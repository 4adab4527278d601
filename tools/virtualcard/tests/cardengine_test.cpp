// The virtual card's own behaviour: it parses what vpcd hands it without
// trusting lengths, and reads its fixture strictly.
#include <virtualcard/cardengine.h>

#include <gtest/gtest.h>

using namespace virtualcard;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

CardImage basic()
{
    QString error;
    const CardImage image = CardImage::fromFile(QStringLiteral(VIRTUALCARD_FIXTURES_DIR "/basic-card.json"), &error);
    EXPECT_TRUE(image.isValid()) << error.toStdString();
    return image;
}

TEST(VirtualCard, AnswersByApduCase)
{
    CardEngine card(basic());
    const struct
    {
        const char *apdu;
        const char *answerEnd;
    } cases[] = {
        {"", "67 00"},
        {"00 A4 08", "67 00"},
        {"00 A4 08 0C 05 2F", "67 00"},               // Lc larger than the data
        {"00 A4 08 0C 00 00 00 2F 06", "67 00"},      // extended Lc 0
        {"00 A4 08 0C 00 00 02 2F 06", "90 00"},      // extended Lc
        {"00 A4 08 0C 00 00 02 2F 06 00", "67 00"},   // extended Lc with a short Le
        {"00 A4 08 0C 02 2F 06 00", "90 00"},
        {"00 A4 08 00 02 2F 06", "80 02 01 2C 83 02 2F 06 90 00"},
        {"00 A4 08 0C 02 2F 0F", "6A 82"},
        {"00 A4 00 00 02", "90 00"},                  // no identifier: the master file
        {"80 A4 08 0C 02 2F 06", "6E 00"},
        {"00 FF 00 00", "6D 00"},
        {"00 B0 81 00 00", "6A 81"},
        {"00 A4 08 0C 02 2F 09 00", "90 00"},
        {"00 B0 00 00 00", "69 81"},                  // READ BINARY on a record file
        {"00 B2 02 04 00 00 00", "73 65 63 6F 6E 64 20 72 65 63 6F 72 64 90 00"},
        {"00 B2 04 04 00 00 00", "6A 83"},
        {"00 B2 00 04 00", "6A 86"},
        {"00 22 81 B6 04 83 03 DE CA", "6A 80"},      // key reference cut short
        {"00 2A 9E 9A 00", "6A 88"},                  // a signature, but the card has no key
        {"00 2A 80 86 00", "6A 81"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.apdu);
        const QByteArray answer = card.process(hex(c.apdu));
        const QByteArray expected = hex(c.answerEnd);
        EXPECT_EQ(answer.right(expected.size()).toHex(' '), expected.toHex(' '));
    }
}

TEST(VirtualCard, PinBlocksAfterItsTriesAndResetKeepsTheCount)
{
    CardEngine card(basic());
    EXPECT_EQ(card.process(hex("00 20 00 01 04 30 30 30 30")), hex("63 C2"));
    card.reset();
    EXPECT_EQ(card.process(hex("00 20 00 01")), hex("63 C2"));
    EXPECT_EQ(card.process(hex("00 20 00 01 04 30 30 30 30")), hex("63 C1"));
    EXPECT_EQ(card.process(hex("00 20 00 01 04 30 30 30 30")), hex("63 C0"));
    EXPECT_EQ(card.process(hex("00 20 00 01 04 31 32 33 34")), hex("69 83"));
    EXPECT_EQ(card.process(hex("00 20 00 02 04 31 32 33 34")), hex("6A 88"));
    EXPECT_EQ(card.retriesLeft(1), 0);
}

TEST(VirtualCard, FixtureErrorsAreReported)
{
    const char *fixtures[] = {
        "not json",
        R"({"atr": "3B XY", "files": []})",
        R"({"atr": "3B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"})",
        R"({"atr": "3B 00", "files": [{"data": "00"}]})",
        R"({"atr": "3B 00", "files": [{"fid": "2F06"}]})",
        R"({"atr": "3B 00", "files": [{"fid": "2F06", "data": {"counter": -1}}]})",
        R"({"atr": "3B 00", "pins": [{"reference": 1, "value": "1", "retries": 16}], "files": []})",
    };
    for (const char *fixture : fixtures) {
        SCOPED_TRACE(fixture);
        QString error;
        EXPECT_FALSE(CardImage::fromJson(fixture, &error).isValid());
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
