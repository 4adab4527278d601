// Insurance cards of both generations on the real pcscd, from the reader
// "Virtual PCD 00 00" through the provider and the card factory to the
// administrative data's XML text.
#include "pcsctestsupport.h"

#include <orlaxe/smartcard/patientdatacard.h>

#include <testsupport/logcapture.h>

#include <QFile>
#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace smartcardtest;

namespace {

class PcscInsurance : public ProviderPcscTest
{
protected:
    PcscInsurance()
        : ProviderPcscTest(0)
    {
    }

    // Reads the administrative data of the card in the reader.
    QString adminXml(const SCardPtr &scard)
    {
        const auto insuranceCard = scard.objectCast<PatientDataCard>();
        EXPECT_TRUE(insuranceCard);
        if (!insuranceCard)
            return QString();
        QSignalSpy available(insuranceCard.data(), &PatientDataCard::adminDataAvailable);
        insuranceCard->readAdminData();
        EXPECT_EQ(available.count(), 1);
        return insuranceCard->getAdminDataAsXml();
    }

    // xmllint's verdict on the text.
    int xmllint(const QString &xml)
    {
        const QString path = env->writeFile(QStringLiteral("admin-data.xml"), xml.toUtf8());
        QByteArray out;
        const int code = runProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}, &out);
        EXPECT_EQ(code, 0) << out.toStdString();
        return code;
    }
};

// VUMO_UPDATE_GOLDEN=1 writes the text read instead of comparing it.
QByteArray golden(const char *name, const QByteArray &actual)
{
    QFile file(QStringLiteral(SMARTCARD_TEST_DATA_DIR "/") + QLatin1String(name));
    if (qEnvironmentVariableIsSet("VUMO_UPDATE_GOLDEN")) {
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name;
        file.write(actual);
        return actual;
    }
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST_F(PcscInsurance, BothGenerationsGiveTheirDocument)
{
    struct Case
    {
        const char *image;
        const char *type;
        const char *golden;
    };
    const Case cases[] = {
        {"insurance-card-gen1.json", "PDC1", "admin-data-gen1.xml"},
        {"insurance-card-gen2.json", "PDC2", "admin-data-gen2.xml"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        const SCardPtr scard = insert(fixtureImage(c.image));
        ASSERT_TRUE(scard) << "no card announced";
        EXPECT_EQ(scard->type(), QLatin1String(c.type));
        EXPECT_EQ(provider->getCardInReader(reader), scard);

        const QString xml = adminXml(scard);
        EXPECT_EQ(xml.toUtf8(), golden(c.golden, xml.toUtf8()));
        xmllint(xml);

        ASSERT_TRUE(remove());
        EXPECT_EQ(cards->last().at(0).value<SCardPtr>(), scard);
        EXPECT_TRUE(provider->getCardList().isEmpty());
    }
}

// A client may still hold a card object when the reader's card is
// another's: the card left and the next one came, or the same card was
// announced again (unresponsive at first, then answering). Letting go of the
// old object leaves the card in the reader as it is: a reset would cut its
// reading short.
TEST_F(PcscInsurance, ACardObjectReleasedLateLeavesTheCardInTheReaderAlone)
{
    const virtualcard::CardImage image = fixtureImage("insurance-card-gen2.json");
    for (const bool announcedAgain : {false, true}) {
        SCOPED_TRACE(announcedAgain ? "the same card announced again" : "the next card");
        SCardPtr old = insert(image);
        ASSERT_TRUE(old);
        SCardPtr current;
        if (announcedAgain) {
            provider->newCard(manager, reader, hex("3B D8 96 FF 81 31 FE 45 80 64 04 1B B4 2A 81 05 5B"));
            current = provider->getCardInReader(reader);
        } else {
            ASSERT_TRUE(remove());
            current = insert(image);
        }
        ASSERT_TRUE(current);
        ASSERT_NE(current, old);
        cards->clear();
        old.reset();
        const QString xml = adminXml(current);
        EXPECT_EQ(xml.toUtf8(), golden("admin-data-gen2.xml", xml.toUtf8()));
        current.reset();
        ASSERT_TRUE(remove());
    }
}

TEST_F(PcscInsurance, ValuesThatLookLikeMarkupStayText)
{
    const SCardPtr scard = insert(fixtureImage("insurance-card-crafted.json"));
    ASSERT_TRUE(scard);
    const QString xml = adminXml(scard);
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_EQ(xmllint(xml), 0) << xml.toStdString();

    QXmlStreamReader document(xml);
    QStringList elements;
    QString officialName;
    while (!document.atEnd()) {
        if (document.readNext() != QXmlStreamReader::StartElement)
            continue;
        elements << document.name().toString();
        if (document.name() == QLatin1String("officialName"))
            officialName = document.readElementText();
    }
    EXPECT_FALSE(document.hasError()) << document.errorString().toStdString();
    EXPECT_EQ(officialName, QStringLiteral("Meier & Co</vk-adm:officialName><vk-adm:sex>1</vk-adm:sex><x>"));
    EXPECT_FALSE(elements.contains(QStringLiteral("sex")));
    EXPECT_FALSE(elements.contains(QStringLiteral("x")));
}

// The second generation's SELECT commands and answers are dumped as Debug
// lines of a category of their own, one whole line each, and never to the
// standard output (a service's journal would get them raw, late and glued
// onto log lines).
TEST_F(PcscInsurance, SelectDumpsAreDebugLinesOfTheirOwnCategory)
{
    const SCardPtr scard = insert(fixtureImage("insurance-card-gen2.json"));
    ASSERT_TRUE(scard);
    const QString category = QStringLiteral("ch.orlaxe.scard.apdu");
    const auto dumps = [](std::initializer_list<std::string> parts) {
        QStringList lines;
        for (const std::string &bytes : parts)
            lines += dumpLines(bytes);
        return lines.join(QLatin1Char('\n'));
    };
    const std::string ok("\x90\x00", 2);
    for (const bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "Debug on" : "Debug off");
        QLoggingCategory::setFilterRules(category + (debug ? ".debug=true" : ".debug=false"));
        testsupport::LogCapture log;
        StandardOutputCapture output;
        const QString xml = adminXml(scard);
        const QByteArray written = output.finish();
        QLoggingCategory::setFilterRules(QString());
        EXPECT_FALSE(xml.isEmpty());
        EXPECT_TRUE(written.isEmpty()) << written.toStdString();

        QStringList lines;
        for (const testsupport::CapturedMessage &message : log.messages()) {
            if (message.category != category)
                continue;
            EXPECT_EQ(message.type, QtDebugMsg) << qPrintable(message.text);
            EXPECT_FALSE(message.text.contains(QLatin1Char('\n'))) << qPrintable(message.text);
            lines << message.text;
        }
        if (!debug) {
            EXPECT_TRUE(lines.isEmpty()) << qPrintable(lines.join(QLatin1Char('\n')));
            continue;
        }
        const QString text = lines.join(QLatin1Char('\n'));
        EXPECT_TRUE(text.startsWith(dumps({std::string("\x00\xA4\x00\x00\x02\x3F\x00\x00", 8)}) + '\n')) << qPrintable(text);
        EXPECT_TRUE(text.contains(dumps({std::string("\x00\xA4\x02\x0C\x02\x2F\x06", 7), ok}))) << qPrintable(text);
        EXPECT_TRUE(text.contains(dumps({std::string("\x00\xA4\x02\x0C\x02\x2F\x07", 7), ok}))) << qPrintable(text);
    }
}

} // namespace
