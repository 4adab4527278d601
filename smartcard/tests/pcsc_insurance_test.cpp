// Insurance cards of both generations on the real pcscd, from the reader
// "Virtual PCD 00 00" through the provider and the card factory to the
// administrative data's XML text.
#include "pcsctestsupport.h"

#include <orlaxe/smartcard/patientdatacard.h>

#include <QFile>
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

} // namespace
