#include <pbxml/pbxml.h>

#include "pbxml_test.pb.h"
#include "xmlrpc.pb.h"

#include <testsupport/logcapture.h>

#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <QBuffer>
#include <QFile>
#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <limits>

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using pbxmltest::Sample;

namespace {

const QString kCategory = QStringLiteral("ch.orlaxe.qt-pbxml.handler");
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";

QByteArray toXml(const Message &msg)
{
    QByteArray out;
    QBuffer device(&out);
    device.open(QIODevice::WriteOnly);
    EXPECT_EQ(pbxml::pb2xml(msg, device), 0);
    return out;
}

void fromXml(const QByteArray &xml, Message &msg)
{
    QByteArray in = xml;
    QBuffer device(&in);
    device.open(QIODevice::ReadOnly);
    EXPECT_EQ(pbxml::xml2pb(msg, device), 0);
}

bool wellFormed(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

TEST(PbXml, EmptyResponseIsDeclarationAndRootTags)
{
    EXPECT_EQ(toXml(xmlrpc::methodResponse()),
              QByteArray(kDeclaration) + "<methodResponse>\n</methodResponse>\n");

    xmlrpc::methodResponse emptyParams;
    emptyParams.mutable_params();
    EXPECT_EQ(toXml(emptyParams),
              QByteArray(kDeclaration) + "<methodResponse>\n<params>\n</params>\n</methodResponse>\n");
}

// A card list as the XML-RPC endpoint answers it: one "data" element per
// array item.
TEST(PbXml, CardListResponseIsWrittenInTheCrmFormAndReadsBackEqual)
{
    xmlrpc::methodResponse response;
    auto *array = response.mutable_params()->add_param()->mutable_value()->mutable_array();
    auto *card = array->add_data()->mutable_struct_();
    auto *reader = card->add_member();
    reader->set_name("reader");
    reader->mutable_value()->set_string("Cherry & <1>");
    auto *id = card->add_member();
    id->set_name("id");
    id->mutable_value()->set_i4(7);
    array->add_data()->set_string("x");

    const QByteArray xml = toXml(response);
    EXPECT_EQ(xml, QByteArray(kDeclaration) + "<methodResponse>\n<params>\n<param>\n<value>\n<array>\n"
                                               "<data>\n<struct>\n"
                                               "<member>\n<name>reader</name>\n<value>\n"
                                               "<string>Cherry &amp; &lt;1&gt;</string>\n</value>\n</member>\n"
                                               "<member>\n<name>id</name>\n<value>\n<i4>7</i4>\n</value>\n"
                                               "</member>\n</struct>\n</data>\n"
                                               "<data>\n<string>x</string>\n</data>\n"
                                               "</array>\n</value>\n</param>\n</params>\n</methodResponse>\n");

    xmlrpc::methodResponse back;
    fromXml(xml, back);
    EXPECT_TRUE(MessageDifferencer::Equals(response, back));
}

TEST(PbXml, ScalarsAreFormattedByTypeAndRepeatedScalarsShareALine)
{
    Sample s;
    s.set_i32(-5);
    s.set_i64(std::numeric_limits<int64_t>::min());
    s.set_u64(std::numeric_limits<uint64_t>::max());
    s.set_d(1.5);
    s.set_f(0.25f);
    s.set_flag(true);
    s.set_mode(pbxmltest::ON);
    s.set_text("t");
    s.add_numbers(1);
    s.add_numbers(2);
    s.mutable_child()->set_d(0.0000001);

    const QByteArray xml = toXml(s);
    EXPECT_EQ(xml, QByteArray(kDeclaration) + "<Sample>\n<i32>-5</i32>\n<i64>-9223372036854775808</i64>\n"
                                               "<u64>18446744073709551615</u64>\n<d>1.500000</d>\n"
                                               "<f>0.250000</f>\n<flag>true</flag>\n<mode>ON</mode>\n"
                                               "<text>t</text>\n<numbers>1</numbers><numbers>2</numbers>"
                                               "<child>\n<d>0.000000</d>\n</child>\n</Sample>\n");

    Sample back;
    fromXml(xml, back);
    s.mutable_child()->set_d(0);
    EXPECT_TRUE(MessageDifferencer::Equals(s, back)) << back.DebugString();
}

TEST(PbXml, TextIsEscapedAndRoundTrips)
{
    for (const char *text : {"<&\xc3\xbc", "a]]>b", "\"quoted\" 'single'", "line\r\nbreak\ttab", "  padded  "}) {
        xmlrpc::xmlrpc_value value;
        value.set_string(text);
        const QByteArray xml = toXml(value);
        EXPECT_TRUE(wellFormed(xml)) << xml.constData();
        xmlrpc::xmlrpc_value back;
        fromXml(xml, back);
        EXPECT_EQ(back.string(), text) << xml.constData();
    }

    xmlrpc::xmlrpc_value value;
    value.set_string("<&\xc3\xbc");
    EXPECT_TRUE(toXml(value).contains("<string>&lt;&amp;\xc3\xbc</string>"));
}

TEST(PbXml, CharactersXmlCannotCarryBecomeReplacementCharacters)
{
    xmlrpc::xmlrpc_value value;
    value.set_string(std::string("a\x01" "b\0c\xff", 6));
    const QByteArray xml = toXml(value);
    EXPECT_TRUE(wellFormed(xml)) << xml.toHex().constData();
    xmlrpc::xmlrpc_value back;
    fromXml(xml, back);
    EXPECT_EQ(QString::fromStdString(back.string()), QString::fromUtf8("a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xef\xbf\xbd"));
}

TEST(PbXml, ReadsTheMethodNameAndParametersOfACall)
{
    QFile file(QStringLiteral(PBXML_TEST_DATA "/listen_events.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    xmlrpc::methodCall call;
    EXPECT_EQ(pbxml::xml2pb(call, file), 0);

    EXPECT_EQ(call.methodname(), "w8crm.listenEvents");
    ASSERT_EQ(call.params().param_size(), 2);
    EXPECT_EQ(call.params().param(0).value().string(), "session-1");
    EXPECT_EQ(call.params().param(1).value().string(), "Reader & Co <1>");
    EXPECT_TRUE(call.IsInitialized());
}

TEST(PbXml, LogsWhatItMeetsInItsCategory)
{
    testsupport::LogCapture log;
    xmlrpc::methodCall call;
    fromXml("<methodCall><methodName>m</methodName><params><bogus/></params></methodCall>", call);

    QStringList texts;
    for (const auto &m : log.messages())
        if (m.category == kCategory)
            texts << m.text;
    EXPECT_EQ(texts, QStringList({
                         "Encountered expected root message \"methodCall\"",
                         "Encountered expected field \"methodName\"",
                         "Encountered expected message \"params\"",
                         "Encountered unexpected field \"bogus\"",
                         "Leaving expected message \"params\"",
                         "Leaving expected message \"methodCall\"",
                     }));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Encountered unexpected field", kCategory));
}

TEST(PbXml, WrongRootStoresNothing)
{
    testsupport::LogCapture log;
    xmlrpc::methodCall call;
    fromXml("<methodResponse><params><param><value><string>x</string></value></param></params></methodResponse>",
            call);
    EXPECT_EQ(call.ByteSizeLong(), 0u);
    // The root and every nested start tag are root candidates.
    EXPECT_EQ(log.count("Encountered unexpected root message", kCategory), 5);
    EXPECT_TRUE(log.contains(QtWarningMsg, "Encountered unexpected root message \"methodResponse\"", kCategory));

    // The package-qualified name is no match either.
    xmlrpc::methodCall qualified;
    fromXml("<xmlrpc.methodCall><methodName>m</methodName></xmlrpc.methodCall>", qualified);
    EXPECT_FALSE(qualified.has_methodname());
}

TEST(PbXml, CharacterDataConvertsByFieldType)
{
    const struct
    {
        const char *element;
        const char *expected; // DebugString of the result, empty when nothing is stored
    } cases[] = {
        {"<i32> 42 </i32>", "i32: 42\n"},
        {"<i32>abc</i32>", "i32: 0\n"},
        {"<i32>2147483648</i32>", "i32: 0\n"},
        {"<i64>-9223372036854775808</i64>", "i64: -9223372036854775808\n"},
        {"<u32>-1</u32>", "u32: 0\n"},
        {"<u64>18446744073709551615</u64>", "u64: 18446744073709551615\n"},
        {"<d>1.5e3</d>", "d: 1500\n"},
        {"<d>1,5</d>", "d: 0\n"},
        {"<flag>true</flag>", "flag: true\n"},
        {"<flag>True</flag>", "flag: false\n"},
        {"<flag> true</flag>", "flag: false\n"},
        {"<mode>ON</mode>", "mode: ON\n"},
        {"<mode>on</mode>", ""},
        {"<text> a </text>", "text: \" a \"\n"},
        {"<i32></i32>", ""},
        {"<i32/>", ""},
        {"<numbers>1</numbers><numbers>x</numbers>", "numbers: 1\nnumbers: 0\n"},
        // Text before a child element only.
        {"<text>a<b>c</b>d</text>", "text: \"a\"\n"},
    };
    for (const auto &c : cases) {
        Sample s;
        fromXml(QByteArray("<Sample>") + c.element + "</Sample>", s);
        EXPECT_EQ(s.DebugString(), c.expected) << c.element;
    }
}

TEST(PbXml, DocumentStructureEdgeCases)
{
    // Bare text in a value has no type element to land in.
    xmlrpc::xmlrpc_param param;
    fromXml("<xmlrpc_param><value>bare</value></xmlrpc_param>", param);
    EXPECT_TRUE(param.has_value());
    EXPECT_EQ(param.value().ByteSizeLong(), 0u);

    // The standard form (several values in one data element) is one item:
    // "value" is no field of a value, so the last type element wins.
    xmlrpc::xmlrpc_array array;
    fromXml("<xmlrpc_array><data><value><string>a</string></value><value><string>b</string></value>"
            "</data></xmlrpc_array>",
            array);
    ASSERT_EQ(array.data_size(), 1);
    EXPECT_EQ(array.data(0).string(), "b");

    // Elements match by local name.
    xmlrpc::methodCall call;
    fromXml("<x:methodCall xmlns:x=\"urn:x\"><x:methodName>m</x:methodName></x:methodCall>", call);
    EXPECT_EQ(call.methodname(), "m");

    // A document that breaks off keeps what was read.
    xmlrpc::methodCall truncated;
    fromXml("<methodCall><methodName>w8crm.getCards</methodName><params><param><va", truncated);
    EXPECT_EQ(truncated.methodname(), "w8crm.getCards");
    EXPECT_EQ(truncated.params().param_size(), 1);

    // Empty input leaves the message as it was.
    xmlrpc::methodCall untouched;
    untouched.set_methodname("before");
    fromXml("", untouched);
    EXPECT_EQ(untouched.methodname(), "before");
}

TEST(PbXml, ReadingMergesIntoTheMessage)
{
    Sample s;
    s.set_i32(1);
    s.set_text("keep");
    s.add_numbers(1);
    fromXml("<Sample><i32>2</i32><numbers>2</numbers><child><i32>3</i32></child></Sample>", s);
    EXPECT_EQ(s.i32(), 2);
    EXPECT_EQ(s.text(), "keep");
    EXPECT_EQ(s.numbers_size(), 2);
    EXPECT_EQ(s.child().i32(), 3);
}

TEST(PbXml, DeepDocumentsStopTheParseWithoutExhaustingTheStack)
{
    {
        testsupport::LogCapture log;
        QByteArray xml = "<methodResponse><params><param>";
        for (int i = 0; i < 200; ++i)
            xml += "<value><array><data>";
        xml += "<i4>1</i4>";
        for (int i = 0; i < 200; ++i)
            xml += "</data></array></value>";
        xml += "</param></params></methodResponse>";
        xmlrpc::methodResponse response;
        fromXml(xml, response);
        EXPECT_TRUE(log.contains(QtWarningMsg, "Nesting too deep", kCategory));
        // What was read before the limit stays, and still writes out.
        EXPECT_TRUE(response.params().param(0).value().array().data(0).has_array());
        EXPECT_TRUE(wellFormed(toXml(response)));
    }

    // Unknown elements nest too; the reader descends once per element.
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.qt-pbxml.handler=false"));
    QByteArray xml = "<methodCall><methodName>m</methodName>";
    xml += QByteArray("<x>").repeated(100000);
    xml += QByteArray("</x>").repeated(100000);
    xml += "</methodCall>";
    xmlrpc::methodCall call;
    fromXml(xml, call);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(call.methodname(), "m");
}

TEST(PbXml, EntityExpansionIsBounded)
{
    QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\">";
    char previous = 'a';
    for (char name = 'b'; name <= 'j'; ++name) {
        xml += QByteArray("<!ENTITY ") + name + " \"" + QByteArray("&") + previous + ";";
        xml += QByteArray("&").append(previous).append(';').repeated(9) + "\">";
        previous = name;
    }
    xml += "]><methodCall><methodName>&j;</methodName></methodCall>";
    xmlrpc::methodCall call;
    fromXml(xml, call);
    EXPECT_LT(call.methodname().size(), 10000000u);
}

TEST(PbXml, WritingToADeviceThatIsNotOpenWritesNothing)
{
    QByteArray out;
    QBuffer closed(&out);
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    EXPECT_EQ(pbxml::pb2xml(xmlrpc::methodResponse(), closed), 0);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(out.isEmpty());
}

} // namespace
