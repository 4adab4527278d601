/*
 * Checks with tables of hand-written encodings how Asn1Element reads type, length and content,
 * from a byte array or one element after another from a QDataStream, and how it renders them.
 * toVector() opens a sequence into children that are elements again; toObjectId() and toString()
 * turn the content into text where the type allows it. A failed read must leave the element as it
 * was, so the tests give it a known value first.
 */
#include <VumoUILib/vumowebservice/asn1element.h>

#include <testsupport/qtprinters.h>

#include <QDataStream>

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    // fromHex() skips characters that are no hex digits, so the tables can separate the octets
    // with spaces.
    return QByteArray::fromHex(text);
}

TEST(Asn1ElementTest, ReadsOneElement)
{
    const struct
    {
        const char *input;
        bool ok;
        quint8 type;
        const char *value;
    } cases[] = {
        {"04 03 41 42 43", true, 0x04, "414243"},
        {"04 81 03 41 42 43", true, 0x04, "414243"},          // long form, one length octet
        {"04 82 00 03 41 42 43", true, 0x04, "414243"},       // two length octets
        {"04 02 41 42 43", true, 0x04, "4142"},               // what follows is ignored
        {"13", true, 0x13, ""},                               // a missing length octet counts as 0
        {"04 80", true, 0x04, ""},                            // indefinite form: length 0
        {"A3 03 30 01 05", true, 0xA3, "300105"},             // any other type is carried along
        {"04 88 00 00 00 00 00 00 00 01 41", false, 0, ""},  // eight length octets
        {"04 FF 01 41", false, 0, ""},
        {"04 05 41 42", false, 0, ""},                        // two of five content octets
        {"04 82 01", false, 0, ""},                           // missing length octet: 256 claimed
        {"04 84 80 00 00 00", false, 0, ""},                  // 2^31
        {"04 87 FF FF FF FF FF FF FF", false, 0, ""},
        {"04 84 7F FF FF FF 41", false, 0, ""},               // claims 2 GiB, holds one octet
        {"", false, 0, ""},
        {"00 01 41", false, 0, ""},                           // end-of-contents octet
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        // Starts with a type and a value that no row yields, so a failed read that changed either
        // of them would show below.
        Asn1Element element(0x55, "earlier");
        EXPECT_EQ(c.ok, element.read(hex(c.input)));
        EXPECT_EQ(c.ok ? c.type : 0x55, element.type());
        EXPECT_EQ(c.ok ? hex(c.value) : QByteArray("earlier"), element.value());
    }
}

TEST(Asn1ElementTest, StreamStandsAfterEachElement)
{
    // Two whole elements and a third that claims five octets but holds one. The third read fails,
    // keeps the value of the second and uses up the stream, so a further read fails as well.
    QDataStream stream(hex("04 01 41 13 02 42 43 04 05 44"));
    Asn1Element element;
    ASSERT_TRUE(element.read(stream));
    EXPECT_EQ(QByteArray("A"), element.value());
    ASSERT_TRUE(element.read(stream));
    EXPECT_EQ(0x13, element.type());
    EXPECT_EQ(QByteArray("BC"), element.value());
    EXPECT_FALSE(element.read(stream));
    EXPECT_EQ(QByteArray("BC"), element.value());
    EXPECT_TRUE(stream.atEnd());
    EXPECT_FALSE(element.read(stream));
}

TEST(Asn1ElementTest, ListsTheChildrenOfASequence)
{
    const struct
    {
        const char *input;
        QList<QByteArray> objectIds;
    } cases[] = {
        {"30 06 06 01 2A 06 01 2B", {"1.2", "1.3"}},
        {"30 06 06 01 2A 06 03 2B", {"1.2"}},       // truncated second child
        {"30 07 06 01 2A 00 06 01 2B", {"1.2"}},    // a zero octet ends the list
        {"31 06 06 01 2A 06 01 2B", {}},            // SET
        {"30 00", {}},
        {"04 06 06 01 2A 06 01 2B", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        Asn1Element element;
        // Reading succeeds even when a child is cut short, and toVector() then leaves the broken
        // child out: 06 01 2A gives 1.2, while 06 03 2B claims three octets and holds one.
        ASSERT_TRUE(element.read(hex(c.input)));
        QList<QByteArray> objectIds;
        for (const Asn1Element &child : element.toVector()) {
            EXPECT_EQ(0x06, child.type());
            objectIds.append(child.toObjectId());
        }
        EXPECT_EQ(c.objectIds, objectIds);
    }
}

TEST(Asn1ElementTest, RendersObjectIdentifiers)
{
    const struct
    {
        quint8 type;
        const char *content;
        // In 2A the value 42 is 1 * 40 + 2, giving 1.2. Later octets carry seven bits each, and a
        // set high bit means that the number goes on: 86 48 is 6 * 128 + 72 = 840.
        QByteArray text;
    } cases[] = {
        {0x06, "2A 86 48 86 F7 0D", "1.2.840.113549"},
        {0x06, "2A 86", "1.2"},                            // an open last group is dropped
        {0x06, "81 03 01 03", "3.9.3.1.3"},                // the GLN attribute 2.51.1.3
        {0x06, "55 1D 25", "2.5.29.37"},
        {0x06, "2B 06 01 05 05 07 03 02", "1.3.6.1.5.5.7.3.2"},
        {0x06, "2A 8F FF FF FF FF 7F", "1.2.4294967295"}, // high bits shifted out
        {0x06, "", ""},
        {0x04, "2A", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(c.text, Asn1Element(c.type, hex(c.content)).toObjectId());
    }
}

TEST(Asn1ElementTest, RendersStrings)
{
    const struct
    {
        quint8 type;
        // Content with a zero octet needs an explicit length. One literal is split after its \0,
        // because the digits 01 would otherwise be read as part of the octal escape.
        QByteArray content;
        QString text; // null: no text
    } cases[] = {
        {0x13, "7601000000100", QStringLiteral("7601000000100")},
        {0x0C, hex("C3 BC"), QStringLiteral("\u00fc")},
        {0x13, hex("C3 BC"), QStringLiteral("\u00c3\u00bc")},
        {0x14, hex("E9"), QStringLiteral("\u00e9")},
        {0x81, "dr@practice.example", QStringLiteral("dr@practice.example")},
        {0x82, "practice.example", QStringLiteral("practice.example")},
        {0x86, "https://practice.example/", QStringLiteral("https://practice.example/")},
        {0x16, "ia5", QString()},
        {0x1E, hex("00 41"), QString()},
        {0x13, QByteArray("76\0" "01", 5), QString()},
        {0x0C, QByteArray("a\0", 2), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.toHex().toStdString());
        const QString text = Asn1Element(c.type, c.content).toString();
        EXPECT_EQ(c.text, text);
        // QString treats a null and an empty string as equal, so the null case needs its own
        // check.
        EXPECT_EQ(c.text.isNull(), text.isNull());
    }
}

} // namespace
