/*
 * Drives the patient-side view models through setters, list edits and resets, and checks the
 * getters together with the exact signals that come out. A test changes a model and compares
 * m_signals.take(), the lines gathered since the previous take, with an ordered list, so a signal
 * too many, too few or out of order fails. Steps inside a test build on each other: the state left
 * by one setter decides what the next one announces. A take() whose result is dropped just clears
 * the record before the next part.
 */
#include "modeltestsupport.h"

#include <VumoUILib/model/coverageslistmodel.h>
#include <VumoUILib/model/insurancemodel.h>
#include <VumoUILib/model/patientmodel.h>

using namespace modeltest;

namespace {

const QString insuranceCategory = QStringLiteral("ch.orlaxe.vumo.vumoui.insurancemodel");

// Card data expected of a new patient and again after reset(). Map comparison covers keys as well
// as values, so a leftover key such as "insurer" is enough to make a card differ from this one.
QVariantMap defaultCardData()
{
    return {{"available", false}, {"name", ""},       {"birthdate", ""},  {"address", ""}, {"zipCode", ""},
            {"city", ""},         {"validUntil", ""}, {"cardNumber", ""}, {"ahv", ""}};
}

class Insurance : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        checkModel(insurance.coverages());
        // Recording starts before the first setter of a test, on a model built anew with the
        // fixture.
        m_signals.watch(&insurance);
    }

    InsuranceModel insurance;
};

TEST_F(Insurance, NameChangesAnnounceThePartThatChangedAndTheAvailability)
{
    // Each signal is emitted from the model's own handler of the one before,
    // so a listener receives them innermost first.
    insurance.setFirstName(QStringLiteral("Anna"));
    EXPECT_EQ(m_signals.take(), (QStringList{"availableChanged(true)", "nameChanged(Anna)", "firstNameChanged(Anna)"}));
    // name() joins both parts with a space and does not trim, hence "Anna " here and " Muster"
    // below, while nameChanged carries just the part that was set.
    EXPECT_EQ(insurance.name(), QStringLiteral("Anna "));
    EXPECT_TRUE(insurance.available());
    EXPECT_TRUE(m_log.contains(QStringLiteral("available changed to true"), insuranceCategory)) << m_log.dump().toStdString();

    insurance.setFirstName(QStringLiteral("Anna"));
    EXPECT_EQ(m_signals.take(), QStringList());

    // With both parts empty name() still holds the joining space, but that does not count as a
    // name: availability drops to false and the last name raises it again.
    insurance.setFirstName(QString());
    insurance.setLastName(QStringLiteral("Muster"));
    EXPECT_EQ(m_signals.take(), (QStringList{"availableChanged(false)", "nameChanged()", "firstNameChanged()",
                                             "availableChanged(true)", "nameChanged(Muster)",
                                             "lastNameChanged(Muster)"}));
    EXPECT_EQ(insurance.name(), QStringLiteral(" Muster"));
}

TEST_F(Insurance, AvailabilityComesFromNameAddressInsurerOrCoverages)
{
    EXPECT_FALSE(insurance.available());
    insurance.setBirthdate(QStringLiteral("01.02.1970"));
    insurance.setGender(QStringLiteral("female"));
    insurance.setAhv(QStringLiteral("756.1234.5678.97"));
    insurance.setCardNumber(QStringLiteral("80756000000000000001"));
    insurance.setAddress({{"zipCode", "8000"}, {"city", "Zurich"}});
    EXPECT_FALSE(insurance.available()) << "only the address's \"address\" counts";
    m_signals.take();

    // An address alone makes it available, but only the next announcement tells.
    insurance.setAddress({{"address", "Bahnhofstrasse 1"}});
    EXPECT_TRUE(insurance.available());
    EXPECT_EQ(m_signals.take(), QStringList{"addressChanged({\"address\":\"Bahnhofstrasse 1\"})"});
    // Clears the address so that the insurer alone decides the availability in the next step. The
    // addressChanged({}) from here heads the list taken there, with no availableChanged(false)
    // beside it.
    insurance.setAddress({});

    insurance.setInsurer({{"name", "Krankenkasse"}});
    EXPECT_EQ(m_signals.take(),
              (QStringList{"addressChanged({})", "availableChanged(true)", "insurerChanged({\"name\":\"Krankenkasse\"})"}));
    // The new map replaces the old one instead of merging into it, so the insurer's "name" is gone
    // and a phone number alone does not count.
    insurance.setInsurer({{"phone", "044 000 00 00"}});
    EXPECT_FALSE(insurance.available());
    m_signals.take();

    insurance.coverages()->addItem({QStringLiteral("KVG"), QStringLiteral("Grundversicherung")});
    EXPECT_TRUE(insurance.available());
    EXPECT_EQ(m_signals.take(), QStringList()) << "a new coverage row is not announced";
}

TEST_F(Insurance, ResetKeepsTheGenderAndAlwaysAnnouncesTheAvailability)
{
    insurance.reset();
    EXPECT_EQ(m_signals.take(), QStringList{"availableChanged(false)"});

    insurance.setGender(QStringLiteral("female"));
    insurance.setFirstName(QStringLiteral("Anna"));
    insurance.setCardNumber(QStringLiteral("80756000000000000001"));
    insurance.setInsurer({{"name", "Krankenkasse"}});
    insurance.coverages()->addItem({QStringLiteral("KVG"), QStringLiteral("Grundversicherung")});
    m_signals.take();

    // Reset works in steps and each announcement gives the availability of that moment. When the
    // name goes, insurer and coverage still count, so true; when the insurer goes, the KVG row
    // still counts, so true again; false follows once the rows are gone. The address is blank
    // already and stays silent.
    insurance.reset();
    EXPECT_EQ(m_signals.take(),
              (QStringList{"availableChanged(true)", "nameChanged()", "firstNameChanged()", "cardNumberChanged()",
                           "availableChanged(true)",
                           "insurerChanged({\"address\":\"\",\"city\":\"\",\"name\":\"\",\"phone\":\"\",\"zipCode\":\"\"})",
                           "availableChanged(false)"}));
    EXPECT_EQ(insurance.gender(), QStringLiteral("female"));
    EXPECT_EQ(insurance.coverages()->rowCount(), 0);
    EXPECT_EQ(insurance.address(), (QVariantMap{{"address", ""}, {"zipCode", ""}, {"city", ""}}));
}

TEST_F(ModelTest, CoveragesListGivesItsRowsByRoleAndByGet)
{
    CoveragesListModel coverages;
    checkModel(&coverages);
    m_signals.watchSignals(&coverages, itemModelSignals());
    // Qt::UserRole is 256, so the model's own roles start one above it.
    EXPECT_EQ(coverages.roleNames(), (QHash<int, QByteArray>{{257, "category"}, {258, "description"}}));
    EXPECT_FALSE(coverages.removeRows(0, 0));
    coverages.clear();
    EXPECT_EQ(m_signals.take(), QStringList());

    for (const char *category : {"KVG", "VVG", "UVG"})
        coverages.addItem({QString::fromLatin1(category), QStringLiteral("about ") + category});
    EXPECT_EQ(m_signals.take(),
              (QStringList{"rowsInserted(-,0,0)", "rowsInserted(-,1,1)", "rowsInserted(-,2,2)"}));

    EXPECT_EQ(coverages.get(1), (QVariantMap{{"category", "VVG"}, {"description", "about VVG"}}));
    EXPECT_EQ(coverages.get(-1), QVariantMap());
    EXPECT_EQ(coverages.get(3), QVariantMap());
    EXPECT_EQ(coverages.index(2).data(258), QVariant(QStringLiteral("about UVG")));
    EXPECT_FALSE(coverages.index(0).data(Qt::DisplayRole).isValid());
    // Asks for rows 2 and 3 while the last row is 2. The request is refused as a whole, so row 2
    // stays too.
    EXPECT_FALSE(coverages.removeRows(2, 2));
    EXPECT_EQ(coverages.rowCount(), 3);

    coverages.clear();
    EXPECT_EQ(m_signals.take(), QStringList{"rowsRemoved(-,0,2)"});
}

TEST_F(ModelTest, PatientResetRestoresTheCardDataAndResetsItsSubModels)
{
    PatientModel patient;
    m_signals.watch(&patient, QStringLiteral("patient"));
    m_signals.watch(patient.veka(), QStringLiteral("veka"));
    m_signals.watch(patient.myvaccines(), QStringLiteral("myv"));
    EXPECT_EQ(patient.cardData(), defaultCardData());

    patient.reset();
    EXPECT_EQ(m_signals.take(), QStringList{"veka.availableChanged(false)"});

    QVariantMap card = defaultCardData();
    card.insert(QStringLiteral("available"), true);
    card.insert(QStringLiteral("insurer"), QStringLiteral("Krankenkasse"));
    patient.setCardData(card);
    EXPECT_EQ(patient.cardData(), card);
    EXPECT_EQ(m_signals.take().size(), 1);
    patient.setCardData(card);
    EXPECT_EQ(m_signals.take(), QStringList());

    const QStringList texts{"name", "birthdate", "gender", "ahv", "address", "zipCode", "city"};
    for (const QString &property : texts)
        patient.setProperty(property.toLatin1().constData(), QStringLiteral("x"));
    patient.myvaccines()->setName(QStringLiteral("Anna"));
    m_signals.take();

    // The exact list shows that resetFields() leaves the card data and both sub-models alone: the
    // vaccines name set above survives until reset() announces its clearing below.
    patient.resetFields();
    QStringList expected;
    for (const QString &property : texts)
        expected << QStringLiteral("patient.%1Changed()").arg(property);
    EXPECT_EQ(m_signals.take(), expected);

    // The seven texts are empty by now, so cardDataChanged is the one signal left for the patient
    // itself to emit.
    patient.reset();
    const QStringList lines = m_signals.take();
    EXPECT_TRUE(lines.contains(QStringLiteral("myv.nameChanged()")));
    const QStringList ownLines = lines.filter(QStringLiteral("patient."));
    ASSERT_EQ(ownLines.size(), 1) << ownLines.join(' ').toStdString();
    EXPECT_TRUE(ownLines.first().startsWith(QStringLiteral("patient.cardDataChanged(")));
    EXPECT_EQ(patient.cardData(), defaultCardData());
    EXPECT_EQ(lines.last(), QStringLiteral("veka.availableChanged(false)"));
}

} // namespace
