// Card events as FHIR Patient, Organization and Coverage.
#include "vumotestsupport.h"

#include "card/cardreader.h"
#include "crm.pb.h"
#include "format/insurancecardtofhir.h"

#include <fhir/stu3/metatypes.h>
#include <fhir/stu3/util/identifier.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

using namespace vumotest;

namespace {

const QString AhvSystem = QStringLiteral("urn:oid:2.16.756.5.32");
const QString VekaSystem = QStringLiteral("urn:oid:2.16.756.5.30.1.123.100.1.1.1");
const QString ZvvSystem = QStringLiteral("urn:oid:2.16.756.5.30.1.123.100.4.1.1");

// Admin data as the card library writes it: one element a line, in its
// order; a field left out of the map is left out of the text.
QString adminXml(const std::map<std::string, std::string> &fields)
{
    const char *const order[][2] = {
        {"officialName", "vk-adm:officialName"},
        {"birthDate", "eCH-0044:yearMonthDay"},
        {"ahv", "vk-adm:cardholderIdentifier"},
        {"sex", "vk-adm:sex"},
        {"insurerName", "vk-adm:nameOfTheInstitution"},
        {"insurerId", "vk-adm:identificationNumberOfTheInstitution"},
        {"insuredPersonNumber", "vk-adm:insuredPersonNumber"},
        {"expiryDate", "vk-adm:expiryDate"},
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vk-adm:adminDataRoot>\n";
    for (const auto &field : order) {
        const auto it = fields.find(field[0]);
        if (it != fields.end())
            xml += std::string("   <") + field[1] + ">" + it->second + "</" + field[1] + ">\n";
    }
    xml += "</vk-adm:adminDataRoot>\n";
    return QString::fromStdString(xml);
}

const std::map<std::string, std::string> FullCard = {
    {"officialName", "Muster, Anna"},     {"birthDate", "1975-11-03"},    {"ahv", "7561234567897"},
    {"sex", "2"},                         {"insurerName", "Krankenkasse"}, {"insurerId", "01234"},
    {"insuredPersonNumber", "80756000000000000001"}, {"expiryDate", "2028-11-30"},
};

std::map<std::string, std::string> with(std::map<std::string, std::string> fields, const std::string &key,
                                        const char *value)
{
    if (value)
        fields[key] = value;
    else
        fields.erase(key);
    return fields;
}

// The JSON form of an insurance card's event, made as the plug-in makes it.
QJsonDocument cardEvent(const QString &adminData, CardEventType type = CardEventType_Insert)
{
    CrmEvent event;
    event.set_crm_event_type(CrmEventType_CardReady);
    CardReadyEvent *cardReady = event.mutable_data()->mutable_card_ready();
    cardReady->set_card_event_type(type);
    Card *card = cardReady->mutable_card();
    card->set_id(7);
    card->set_type(CardType_PDC1);
    card->mutable_reader()->set_name("Virtual PCD 00 00");
    card->mutable_data()->mutable_pdc_data()->set_admindata(adminData.toStdString());
    return toJson(event);
}

QJsonObject resourceJson(const QJsonObject &bundle, int index)
{
    return bundle.value(QStringLiteral("entry")).toArray().at(index).toObject().value(QStringLiteral("resource")).toObject();
}

class InsuranceCardToFhirTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { domain::registerMetaTypes(); }
};

TEST_F(InsuranceCardToFhirTest, InsertEventOfTheVirtualCardBecomesTheCollectionFixture)
{
    const QJsonDocument event = QJsonDocument::fromJson(readData(QStringLiteral("insert-event-gen2.json")));
    ASSERT_TRUE(event.isObject());
    const InsuranceCardToFhir converter(QStringLiteral("vumocard_test"), event);
    EXPECT_EQ(converter.getEventCode(), 1);
    EXPECT_EQ(converter.getReaderName(), QStringLiteral("Virtual PCD 00 00"));
    const QJsonObject bundle = converter.getJsonBundle();
    EXPECT_EQ(QJsonValue(bundle), goldenJson(QStringLiteral("insurance-card-bundle.json"), bundle))
        << QJsonDocument(bundle).toJson().toStdString();
}

TEST_F(InsuranceCardToFhirTest, FullAdminDataFillsAllThreeResources)
{
    const InsuranceCardToFhir converter(QString(), cardEvent(adminXml(FullCard)));
    const domain::Patient &patient = converter.getPatient();
    const QRegularExpression idForm(QStringLiteral("^(vumocard_\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\})_patient$"));
    const QRegularExpressionMatch id = idForm.match(patient.id());
    ASSERT_TRUE(id.hasMatch()) << patient.id().toStdString();
    EXPECT_EQ(converter.getOrganization().id(), id.captured(1) + QStringLiteral("_organization"));
    EXPECT_EQ(converter.getCoverage().id(), id.captured(1) + QStringLiteral("_coverage"));

    EXPECT_TRUE(patient.isActive());
    ASSERT_EQ(patient.identifier().size(), 2);
    EXPECT_EQ(patient.identifier().at(0).system(), AhvSystem);
    EXPECT_EQ(patient.identifier().at(0).value(), QStringLiteral("7561234567897"));
    EXPECT_EQ(patient.identifier().at(1).system(), VekaSystem);
    EXPECT_EQ(patient.identifier().at(1).value(), QStringLiteral("80756000000000000001"));
    EXPECT_EQ(patient.identifier().at(1).period().end(), QDateTime(QDate(2028, 11, 30), QTime(0, 0)));
    EXPECT_EQ(patient.gender(), QStringLiteral("female"));
    EXPECT_EQ(patient.birthDate(), QDate(1975, 11, 3));
    ASSERT_EQ(patient.name().size(), 1);

    const domain::Organization &insurer = converter.getOrganization();
    EXPECT_TRUE(insurer.isActive());
    EXPECT_EQ(insurer.name(), QStringLiteral("Krankenkasse"));
    ASSERT_EQ(insurer.identifier().size(), 1);
    EXPECT_EQ(insurer.identifier().at(0).system(), ZvvSystem);
    EXPECT_EQ(insurer.identifier().at(0).value(), QStringLiteral("01234"));

    EXPECT_EQ(converter.getCoverage().beneficiary().identifier(), patient.identifier().at(1));
    EXPECT_EQ(converter.getCoverage().payor().identifier(), insurer.identifier().at(0));

    // The same card in a second event gets new ids.
    const InsuranceCardToFhir again(QString(), cardEvent(adminXml(FullCard)));
    EXPECT_NE(again.getPatient().id(), patient.id());

    const QJsonObject bundle = converter.getJsonBundle();
    EXPECT_EQ(bundle.value(QStringLiteral("type")).toString(), QStringLiteral("collection"));
    EXPECT_FALSE(bundle.contains(QStringLiteral("total")));
    const QStringList types = {QStringLiteral("Patient"), QStringLiteral("Organization"), QStringLiteral("Coverage")};
    ASSERT_EQ(bundle.value(QStringLiteral("entry")).toArray().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(resourceJson(bundle, i).value(QStringLiteral("resourceType")).toString(), types.at(i));
        EXPECT_EQ(bundle.value(QStringLiteral("entry")).toArray().at(i).toObject().keys(), QStringList{QStringLiteral("resource")});
    }
}

TEST_F(InsuranceCardToFhirTest, PatientFieldsFromSingleElements)
{
    struct Case
    {
        const char *name;
        const char *key;
        const char *value;
        QString gender;
        QString family;
        QStringList given;
        QString text;
        int identifiers;
    };
    const Case cases[] = {
        // Both codes the card library writes give a gender.
        {"sex 1", "sex", "1", "male", "Muster", {"Anna"}, "Anna Muster", 2},
        {"sex 2", "sex", "2", "female", "Muster", {"Anna"}, "Anna Muster", 2},
        {"sex 0", "sex", "0", "", "Muster", {"Anna"}, "Anna Muster", 2},
        {"no sex", "sex", nullptr, "", "Muster", {"Anna"}, "Anna Muster", 2},
        {"no blank after the comma", "officialName", "Muster,Anna", "female", "Muster", {"Anna"}, "Anna Muster", 2},
        {"blanks around", "officialName", "  Muster ,  Anna  ", "female", "Muster", {"Anna"}, "Anna Muster", 2},
        {"no comma", "officialName", "Anna Muster", "female", "", {}, "Anna Muster", 2},
        {"two commas", "officialName", "Muster, Anna, Lea", "female", "", {}, "Muster, Anna, Lea", 2},
        {"escaped markup", "officialName", "M&amp;M &lt;b&gt;, &amp;lt;Lea&amp;gt;", "female", "M&M <b>",
         {"&lt;Lea&gt;"}, "&lt;Lea&gt; M&M <b>", 2},
        {"AHV with dots", "ahv", "756.1234.5678.97", "female", "Muster", {"Anna"}, "Anna Muster", 1},
        {"no AHV", "ahv", nullptr, "female", "Muster", {"Anna"}, "Anna Muster", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const InsuranceCardToFhir converter(QStringLiteral("abc"), cardEvent(adminXml(with(FullCard, c.key, c.value))));
        const domain::Patient &patient = converter.getPatient();
        EXPECT_EQ(patient.id(), QStringLiteral("abc_patient"));
        EXPECT_EQ(patient.gender(), c.gender);
        ASSERT_EQ(patient.name().size(), 1);
        EXPECT_EQ(patient.name().at(0).family(), c.family);
        EXPECT_EQ(patient.name().at(0).given(), c.given.toVector());
        EXPECT_EQ(patient.name().at(0).text(), c.text);
        ASSERT_EQ(patient.identifier().size(), c.identifiers);
        EXPECT_EQ(patient.identifier().last().system(), VekaSystem);
    }

    const InsuranceCardToFhir noExpiry(QStringLiteral("abc"), cardEvent(adminXml(with(FullCard, "expiryDate", nullptr))));
    EXPECT_TRUE(noExpiry.getPatient().identifier().last().period().end().isNull());
}

TEST_F(InsuranceCardToFhirTest, MissingNumbersLeaveTheirPartsOut)
{
    // An insurer but no insured person number: no Patient, no beneficiary.
    const InsuranceCardToFhir noPerson(QStringLiteral("abc"),
                                       cardEvent(adminXml(with(FullCard, "insuredPersonNumber", nullptr))));
    EXPECT_TRUE(noPerson.getPatient().id().isEmpty());
    EXPECT_FALSE(noPerson.getPatient().isActive());
    EXPECT_TRUE(noPerson.getPatient().identifier().isEmpty());
    EXPECT_TRUE(noPerson.getPatient().name().isEmpty());
    EXPECT_EQ(noPerson.getOrganization().name(), QStringLiteral("Krankenkasse"));
    EXPECT_EQ(noPerson.getOrganization().identifier().size(), 1);
    EXPECT_FALSE(noPerson.getCoverage().payor().identifier().value().isEmpty());
    EXPECT_TRUE(noPerson.getCoverage().beneficiary().identifier().value().isEmpty());

    // No admin data at all, as in a removed card's event of another class.
    const InsuranceCardToFhir removed(QStringLiteral("abc"), cardEvent(QString(), CardEventType_Remove));
    EXPECT_EQ(removed.getEventCode(), 2);
    EXPECT_TRUE(removed.getPatient().id().isEmpty());
    EXPECT_TRUE(removed.getOrganization().isActive());
    EXPECT_EQ(removed.getOrganization().id(), QStringLiteral("abc_organization"));
    EXPECT_TRUE(removed.getOrganization().name().isEmpty());
    EXPECT_TRUE(removed.getOrganization().identifier().isEmpty());
    EXPECT_EQ(removed.getCoverage().id(), QStringLiteral("abc_coverage"));
    EXPECT_TRUE(removed.getCoverage().payor().identifier().value().isEmpty());
}

TEST_F(InsuranceCardToFhirTest, EventCodes)
{
    struct Case
    {
        const char *name;
        QJsonValue cardEventType;
        int code;
    };
    const Case cases[] = {
        {"insert", 1, 1},
        {"remove", 2, 2},
        {"unknown", 0, 3},
        {"other number", 5, 3},
        {"absent", QJsonValue(QJsonValue::Undefined), 3},
        {"string", QStringLiteral("1"), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject cardReady{{QStringLiteral("card"), QJsonObject()}};
        if (!c.cardEventType.isUndefined())
            cardReady.insert(QStringLiteral("card_event_type"), c.cardEventType);
        const QJsonDocument event(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("card_ready"), cardReady}}}});
        EXPECT_EQ(InsuranceCardToFhir(QStringLiteral("abc"), event).getEventCode(), c.code);
    }
}

TEST_F(InsuranceCardToFhirTest, EventsThatAreNoObject)
{
    const InsuranceCardToFhir array(QString(), QJsonDocument(QJsonArray{1}));
    EXPECT_EQ(array.getEventCode(), 3);
    EXPECT_TRUE(array.getReaderName().isEmpty());
    const QJsonObject bundle = array.getJsonBundle();
    EXPECT_EQ(bundle.value(QStringLiteral("type")).toString(), QStringLiteral("collection"));
    ASSERT_EQ(bundle.value(QStringLiteral("entry")).toArray().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(resourceJson(bundle, i).contains(QStringLiteral("id")));

    EXPECT_TRUE(InsuranceCardToFhir(QString(), QJsonDocument(QJsonArray())).getJsonBundle().isEmpty());
    EXPECT_TRUE(InsuranceCardToFhir(QString(), QJsonDocument(QJsonObject())).getJsonBundle().isEmpty());
    EXPECT_TRUE(InsuranceCardToFhir(QString(), QJsonDocument()).getJsonBundle().isEmpty());
}

// The crafted card's texts come out as they are on the card: its name
// tries to close its element and add a sex of its own.
TEST_F(InsuranceCardToFhirTest, CraftedCardKeepsItsTexts)
{
    const auto provider = ProviderPtr::create();
    CardReader bridge(provider);
    EngineReaders readers(provider);
    QJsonDocument event;
    QObject::connect(&bridge, &CardReader::crmEvent, &bridge,
                     [&](QSharedPointer<google::protobuf::Message> message) { event = toJson(*message); });
    ASSERT_TRUE(readers.insert(QStringLiteral("Virtual PCD 00 00"), smartcardtest::fixtureImage("insurance-card-crafted.json")));
    ASSERT_TRUE(waitFor([&] { return !event.isNull(); }));

    const InsuranceCardToFhir converter(QStringLiteral("abc"), event);
    const domain::Patient &patient = converter.getPatient();
    ASSERT_EQ(patient.name().size(), 1);
    EXPECT_EQ(patient.name().at(0).text(),
              QStringLiteral("Meier & Co</vk-adm:officialName><vk-adm:sex>1</vk-adm:sex><x>"));
    EXPECT_TRUE(patient.gender().isEmpty());
    EXPECT_EQ(patient.birthDate(), QDate(2001, 2, 3));
    EXPECT_EQ(converter.getOrganization().name(), QStringLiteral("Zürcher Kranken- & Unfallkasse"));
    readers.remove(QStringLiteral("Virtual PCD 00 00"));
}

} // namespace
