// TLV, file information, certificate references, string encodings and the
// hex dump, including input that is cut short or claims more than it holds.
#include "smartcardtestsupport.h"

#include <orlaxe/smartcard/cvctools.h>
#include <orlaxe/smartcard/efinfo.h>
#include <orlaxe/smartcard/simpletlv.h>
#include <orlaxe/smartcard/strdump.h>
#include <orlaxe/smartcard/utf8string.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace orlaxe::smartcard;
using smartcardtest::hex;

namespace {

std::string bytes(const char *hexText)
{
    return hex(hexText).toStdString();
}

// Copies the input into an exactly sized heap block, so AddressSanitizer
// catches any read past its end.
struct Exact
{
    explicit Exact(const std::string &data)
        : block(new unsigned char[data.size() ? data.size() : 1])
        , size(data.size())
    {
        std::copy(data.begin(), data.end(), block.get());
    }
    std::unique_ptr<unsigned char[]> block;
    size_t size;
};

struct EFInfoCase
{
    const char *name;
    const char *input;
    quint64 records;
    quint64 recordSize;
    const char *proprietary;
};

class EFInfoParse : public ::testing::TestWithParam<EFInfoCase>
{
};

TEST_P(EFInfoParse, FillsWhatItFinds)
{
    const EFInfoCase &c = GetParam();
    const Exact input(bytes(c.input));
    EFInfo info;
    info.Parse(input.block.get(), input.size);
    EXPECT_EQ(info.numberOfRecords, c.records);
    EXPECT_EQ(info.maxRecordSize, c.recordSize);
    EXPECT_EQ(info.proprietary, bytes(c.proprietary));
}

INSTANTIATE_TEST_SUITE_P(
    Golden, EFInfoParse,
    ::testing::Values(
        EFInfoCase{"RecordFile", "62 0A 82 05 02 41 00 6E 05 83 01 01", 5, 110, ""},
        EFInfoCase{"SixByteDescriptor", "62 08 82 06 02 41 01 07 01 2C", 300, 263, ""},
        EFInfoCase{"ThreeByteDescriptor", "82 03 02 41 20", 0, 0x20, ""},
        EFInfoCase{"FcpTemplateSkippedWhole", "6F 08 82 06 02 41 00 6E 00 05", 0, 0, ""},
        EFInfoCase{"DescriptorByteOnly", "82 01 38", 0, 0, ""},
        EFInfoCase{"DescriptorAfterProprietary", "62 0C A5 03 01 02 03 82 05 02 41 00 6E 05", 5, 110, "01 02 03"},
        EFInfoCase{"Empty", "", 0, 0, ""},
        EFInfoCase{"LoneTag", "62", 0, 0, ""},
        EFInfoCase{"DescriptorCutShort", "62 07 82 05 02 41 00", 0, 0, ""},
        EFInfoCase{"ProprietaryCutShort", "A5 10 01 02", 0, 0, "01 02"},
        EFInfoCase{"LengthPointsFarAway", "80 FF 82 05 02 41 00 6E 05", 0, 0, ""}),
    [](const ::testing::TestParamInfo<EFInfoCase> &info) { return std::string(info.param.name); });

TEST(SimpleTlv, ReadsShortAndLongForms)
{
    std::stringstream shortForm(bytes("12 03 41 42 43 99"));
    const simpleTLV a(shortForm);
    EXPECT_EQ(a.tag, 0x12);
    EXPECT_EQ(a.length, 3u);
    EXPECT_EQ(a.value, "ABC");
    EXPECT_EQ(a.encoding.size(), 5u);
    EXPECT_TRUE(a.isComplete());
    EXPECT_EQ(shortForm.get(), 0x99) << "the stream stands after the element";

    std::stringstream longForm(bytes("12 FF 01 00") + std::string(256, 'x'));
    const simpleTLV b(longForm);
    EXPECT_EQ(b.length, 256u);
    EXPECT_EQ(b.value, std::string(256, 'x'));
    EXPECT_EQ(b.encoding.size(), 260u);
}

TEST(SimpleTlv, EndMarkerAndEmptyStreamGiveNothing)
{
    for (const std::string &input : {bytes("FF 03 41 42 43"), std::string()}) {
        std::stringstream in(input);
        const simpleTLV tlv(in);
        EXPECT_TRUE(tlv.isEmpty());
        EXPECT_EQ(tlv.tag, 0xFF);
        EXPECT_EQ(tlv.length, ~quint64(0));
        EXPECT_TRUE(tlv.value.empty());
        EXPECT_TRUE(tlv.encoding.empty());
    }
}

TEST(SimpleTlv, TruncatedElementKeepsOnlyWhatWasThere)
{
    struct Case
    {
        const char *input;
        const char *value;
        const char *encoding;
    };
    const Case cases[] = {
        {"12", "", "12"},
        {"12 FF 01", "", "12 FF 01"},
        {"12 05 41 42", "41 42", "12 05 41 42"},
        {"12 FF 01 00 41", "41", "12 FF 01 00 41"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        std::stringstream in(bytes(c.input));
        const simpleTLV tlv(in);
        EXPECT_EQ(tlv.tag, 0x12);
        EXPECT_FALSE(tlv.isComplete());
        EXPECT_EQ(tlv.value, bytes(c.value));
        EXPECT_EQ(tlv.length, tlv.value.size());
        EXPECT_EQ(tlv.encoding, bytes(c.encoding));
    }
}

TEST(SimpleTlv, BuildsLengthFieldsAndPads)
{
    const simpleTLV short254(0x12, std::string(254, 'a'));
    EXPECT_EQ(short254.encoding.substr(0, 2), bytes("12 FE"));
    EXPECT_EQ(short254.encoding.size(), 256u);

    simpleTLV long255(0x12, std::string(255, 'a').data(), 255);
    EXPECT_EQ(long255.encoding.substr(0, 4), bytes("12 FF 00 FF"));
    EXPECT_EQ(long255.encoding.size(), 259u);

    simpleTLV record(0x41, std::string(18, 'r'));
    ASSERT_EQ(record.encoding.size(), 20u);
    record.fillUp(10);
    EXPECT_EQ(record.encoding.size(), 20u);
    record.fillUp(263);
    EXPECT_EQ(record.encoding.size(), 263u);
    EXPECT_EQ(record.encoding.substr(20), std::string(243, '\0'));

    EXPECT_THROW(simpleTLV(0x12, std::string(65536, 'a')), std::runtime_error);
}

TEST(Utf8String, ConvertsAndDetects)
{
    struct Case
    {
        const char *input;
        int encoding;
        const char *expected;
    };
    const Case cases[] = {
        {"4D FC 6C 6C 65 72", utf8String::detect, "4D C3 BC 6C 6C 65 72"},
        {"4D FC 6C 6C 65 72", utf8String::iso8859_1, "4D C3 BC 6C 6C 65 72"},
        {"4D C3 BC 6C 6C 65 72", utf8String::detect, "4D C3 BC 6C 6C 65 72"},
        {"4D C3 BC 6C 6C 65 72", utf8String::utf8, "4D C3 BC 6C 6C 65 72"},
        {"4D C3 BC 6C 6C 65 72", utf8String::iso8859_1, "4D C3 83 C2 BC 6C 6C 65 72"},
        {"41 42 00 43", utf8String::utf8, "41 42"},
        {"41 42 00 43", utf8String::detect, "41 42"},
        {"41 00 FC", utf8String::iso8859_1, "41 00 C3 BC"},
        {"41 C3", utf8String::detect, "41 C3 83"}, // a lead as last byte is not UTF-8
        {"E2 82 AC", utf8String::detect, "C3 A2 C2 82 C2 AC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + std::to_string(c.encoding));
        EXPECT_EQ(utf8String(bytes(c.input), c.encoding).str(), bytes(c.expected));
    }
    const std::string raw = bytes("4D FC");
    EXPECT_EQ(utf8String().assign(raw.data(), raw.size(), 0).str(), bytes("4D C3 BC"));
}

TEST(Utf8String, BackToIso)
{
    struct Case
    {
        const char *utf8;
        const char *iso;
        unsigned long isoSize;
    };
    const Case cases[] = {
        {"4D C3 BC 6C 6C 65 72", "4D FC 6C 6C 65 72", 6},
        {"E2 82 AC", "", 3},
        {"41 C3", "41", 1}, // lead at the end is dropped
        {"C4 80", "00", 1}, // U+0100 keeps its low 8 bits
        {"BC 41", "41", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.utf8);
        const utf8String text(bytes(c.utf8), utf8String::utf8);
        EXPECT_EQ(text.ISO(), bytes(c.iso));
        EXPECT_EQ(text.ISOsize(), c.isoSize);
    }
}

TEST(StrDump, FormatsRows)
{
    std::ostringstream three;
    strDump(bytes("41 00 7F"), three);
    EXPECT_EQ(three.str(), "     \n 41 00 7f" + std::string(40, ' ') + "     A..\n");

    std::ostringstream empty;
    strDump(std::string(), empty);
    EXPECT_EQ(empty.str(), "     \n");

    std::ostringstream seventeen;
    strDump("ABCDEFGHIJKLMNOPQ", seventeen);
    EXPECT_EQ(seventeen.str(),
              "     \n 41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50     ABCDEFGHIJKLMNOP\n 51"
                  + std::string(15 * 3 + 1, ' ') + "     Q\n");
}

// 7F21 len | 7F4E len | 5F29 01 00 | 42 10 <16 CAR bytes> | 7F49 82 00 03 <3> | 5F20 08 <8 CHR bytes>
std::string certificate()
{
    return bytes("7F 21 81 3C 7F 4E 81 37 5F 29 01 00 42 10") + std::string(16, 'C')
        + bytes("7F 49 82 00 03 01 02 03 5F 20 08") + std::string(8, 'H');
}

TEST(CvcTools, FindsReferences)
{
    const Exact cert(certificate());
    const unsigned char *car = CVCtools::findCAR(cert.block.get(), cert.size);
    ASSERT_NE(car, cert.block.get());
    EXPECT_EQ(car[0], 0x10);
    EXPECT_EQ(car[1], 'C');
    const unsigned char *chr = CVCtools::findCHR(cert.block.get(), cert.size);
    ASSERT_NE(chr, cert.block.get());
    EXPECT_EQ(chr[0], 0x08);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(chr + 1), 8), std::string(8, 'H'));
}

TEST(CvcTools, MismatchOrTruncationGivesTheFirstByte)
{
    const std::string full = certificate();
    std::string wrongTag = full;
    wrongTag[1] = 0x4E;
    std::string hugeKey = full;
    hugeKey[full.find(bytes("7F 49 82")) + 3] = char(0xFF);
    const std::string inputs[] = {wrongTag, hugeKey, full.substr(0, 20), full.substr(0, full.size() - 1),
                                  bytes("7F 21 84"), std::string()};
    for (size_t i = 0; i < sizeof(inputs) / sizeof(inputs[0]); ++i) {
        SCOPED_TRACE(i);
        const Exact cert(inputs[i]);
        EXPECT_EQ(CVCtools::findCHR(cert.block.get(), cert.size), cert.block.get());
    }
    // Cut inside the authority reference: neither reference is handed out.
    const Exact cut(full.substr(0, 25));
    EXPECT_EQ(CVCtools::findCAR(cut.block.get(), cut.size), cut.block.get());
    // Cut after it: the authority reference is still found.
    const Exact carOnly(full.substr(0, 31));
    EXPECT_NE(CVCtools::findCAR(carOnly.block.get(), carOnly.size), carOnly.block.get());
}

// Every prefix of valid input, each in an exactly sized block: whatever the
// lengths inside claim, nothing reads past the end.
TEST(BoundedParsers, EveryPrefixStaysInside)
{
    const std::string fileInformation = bytes("62 15 82 06 02 41 01 07 01 2C 83 02 2F 09 A5 07 80 01 01 81 02 00 FF");
    const std::string cert = certificate();
    const std::string records = bytes("12 03 41 42 43 34 FF 01 00") + std::string(256, 'z') + bytes("00 00 FF");
    for (size_t n = 0; n <= cert.size(); ++n) {
        if (n <= fileInformation.size()) {
            const Exact input(fileInformation.substr(0, n));
            EFInfo info;
            info.Parse(input.block.get(), input.size);
        }
        const Exact c(cert.substr(0, n));
        CVCtools::findCAR(c.block.get(), c.size);
        CVCtools::findCHR(c.block.get(), c.size);
    }
    for (size_t n = 0; n <= records.size(); ++n) {
        std::stringstream in(records.substr(0, n));
        size_t consumed = 0;
        for (int guard = 0; guard < 10; ++guard) {
            const simpleTLV tlv(in);
            if (tlv.isEmpty() && tlv.encoding.empty())
                break;
            consumed += tlv.encoding.size();
        }
        EXPECT_LE(consumed, n);
    }
}

} // namespace
