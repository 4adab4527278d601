// The current patient: the sources' patient resources mapped into the
// insurance, card and vaccination-record models; PatientModel's own fields
// from the chosen patient and, by priority, from those sources; the matching
// items and coverages.
#include "hubtestsupport.h"

#include <fhir/stu3/coverage.h>

#include <memory>

using namespace hubtest;

namespace {

// A blank entry in an expected map is still a present key. The map comparisons below tell an empty
// text from a key that is missing, as the card without a name shows.
const QString empty = QStringLiteral("");

// The card map expected after the "vumocard" fixture. Tests compare it as a whole with cardData(),
// so an additional, missing or differently formatted entry fails them. Dates read dd.MM.yyyy and
// the AHV number is grouped.
QVariantMap readerCardData()
{
    return {{"available", true},
            {"name", "Anna Maria Muster"},
            {"birthdate", "02.01.1970"},
            {"address", "Bahnhofstrasse 1"},
            {"zipCode", "8001"},
            {"city", "Zürich"},
            {"validUntil", "31.12.2027"},
            {"cardNumber", "80756000080000000017"},
            {"ahv", "756.1234.5678.97"}};
}

class HubPatientData : public HubTest
{
};

TEST_F(HubPatientData, EachSourceFillsItsModel)
{
    // One call carries three patients, so each has to be routed to its own model without
    // disturbing what the other two wrote.
    hub.onPatientDataChanged({patientFixture("vumocard"), patientFixture("veka"), patientFixture("myv")});

    EXPECT_EQ(patientModel->cardData(), readerCardData());

    EXPECT_EQ(veka->firstName(), "Anna Maria");
    EXPECT_EQ(veka->lastName(), "Muster");
    EXPECT_EQ(veka->birthdate(), "02.01.1970");
    EXPECT_EQ(veka->gender(), "female");
    // The address is one map here. The two street lines are joined by a line break under
    // "address", while the postal code and the city have their own keys.
    EXPECT_EQ(veka->address(), (QVariantMap{{"address", "Seeweg 5\nPostfach 12"}, {"zipCode", "3000"}, {"city", "Bern"}}));
    EXPECT_EQ(veka->ahv(), "756.9876.5432.10");

    EXPECT_EQ(myv->name(), "Anna Muster-Meier");
    EXPECT_EQ(myv->birthDate(), "03.01.1970");
    EXPECT_EQ(myv->gender(), "other");
    EXPECT_EQ(myv->address(), "Dorfplatz 2");
    EXPECT_EQ(myv->zipCode(), "6000");
    EXPECT_EQ(myv->city(), "Luzern");
    EXPECT_EQ(myv->card(), "80756000080000000033");
    EXPECT_EQ(myv->ahv(), "7560000000019") << "the dossier's AHV number stays unformatted";

    // Comparing the filtered list as a whole fixes the order of the updates as well as their
    // wording: one line for each patient, in the order of the list passed in.
    EXPECT_EQ(hubLines().filter("onPatientDataChanged()"), (QStringList{"onPatientDataChanged() update (reader) card", "onPatientDataChanged() update veka",
                                       "onPatientDataChanged() update myv"}));

    // A typed card number replaces the card data with the number alone.
    hub.onPatientDataChanged({patientFixture("manualcard")});
    // None of the reader card's earlier values may survive. Their keys stay with empty texts, and
    // "available" remains true because a typed number counts as a card too.
    EXPECT_EQ(patientModel->cardData(), (QVariantMap{{"available", true},
                                                     {"name", empty},
                                                     {"birthdate", empty},
                                                     {"address", empty},
                                                     {"zipCode", empty},
                                                     {"city", empty},
                                                     {"validUntil", empty},
                                                     {"cardNumber", "80756000080000000025"},
                                                     {"ahv", empty}}));
}

TEST_F(HubPatientData, NoCardHolderDataReachesTheLogAtAnyLevel)
{
    // Debug output has to be switched on first. With those categories silent, the search for
    // personal values would pass without having looked at the most detailed lines. The rule
    // applies to the whole process.
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.vumo.*.debug=true"));
    // The insurance address has 8 + 1 + 11 = 20 characters: "Seeweg 5", the line break and
    // "Postfach 12". This gives the masked length expected at the end; "Bern" and "3000" give 4
    // each.
    hub.onPatientDataChanged({patientFixture("vumocard"), patientFixture("veka"), patientFixture("myv")});
    // The typed card takes another path than the card in the reader, so its number, ending in 25,
    // is searched for as well.
    hub.onPatientDataChanged({patientFixture("manualcard")});

    // The whole captured log is searched, not just the lines that hubLines() returns, so a value
    // logged elsewhere during these calls is found too.
    QStringList lines;
    for (const auto &message : log.messages())
        lines << message.text;
    // Joining with a line break keeps the end of one message and the start of the next from
    // forming a match that neither contains.
    const QString text = lines.join(QLatin1Char('\n'));
    // Names, birth dates, addresses and numbers of the three sources' fixtures.
    const char *values[] = {"Anna",       "Muster",     "02.01.1970", "03.01.1970",           "Seeweg",
                            "Postfach",   "Bern",       "3000",       "Bahnhofstrasse",       "8001",
                            "Dorfplatz",  "Luzern",     "6000",       "80756000080000000017", "80756000080000000025",
                            "756.9876",   "7560000000019"};
    // Fragments are enough for a substring search. "Seeweg" and "Postfach" are looked up apart, so
    // the way a line break inside the address is printed does not matter. The value is streamed to
    // name the one that leaked.
    for (const char *value : values)
        EXPECT_FALSE(text.contains(QString::fromUtf8(value))) << value;
    // The lines keep their wording; only the values are masked.
    EXPECT_TRUE(hubLines().contains(
        "veka address changed to: {address=<20 characters>, city=<4 characters>, zipCode=<4 characters>}"))
        << qPrintable(hubLines().join(QLatin1Char('\n')));
}

// A patient with just an id and a name is sent for each case, and the test then looks which model
// received the name or became available.
TEST_F(HubPatientData, MarkerAnywhereInTheIdChoosesTheSourceCaseSensitively)
{
    struct Case
    {
        QString id;
        QString source; // "veka", "myv", "card" or empty for none
    };
    // The marker may stand at the start or after other text. An id holding both "veka" and "myv",
    // such as "veka_1-myv_2", goes to the insurance. Both card markers lead to the same card data,
    // and a marker in other letter case matches nothing.
    const std::vector<Case> cases{{"veka_1", "veka"},       {"ctx-veka_1", "veka"},     {"veka_1-myv_2", "veka"},
                                  {"myv_7", "myv"},         {"vumocard_3", "card"},     {"x-manualcard_4", "card"},
                                  {"VEKA_1", ""},           {"Myv_7", ""},              {"patient-9", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        ModelContext fresh;
        // A new hub for each case is needed because card data outlives later updates: "available"
        // set by one case would otherwise make a later case without a source read as "card".
        fresh.onPatientDataChanged({patient(c.id, {humanName({"Eva"}, "Test")})});
        PatientModel *model = fresh.patientModel();
        // The name "Eva Test" leaves a visible trace in the insurance and dossier models. A card
        // is recognised by its "available" flag, which reads false when the key is absent.
        const QString written = !model->veka()->firstName().isEmpty() ? "veka"
                                : !model->myvaccines()->name().isEmpty()
                                    ? "myv"
                                    : model->cardData().value("available").toBool() ? "card" : "";
        EXPECT_EQ(written, c.source);
    }
}

TEST_F(HubPatientData, EmptyListResetsTheServicesButKeepsTheCardData)
{
    // All three models are filled first, so the expectations below tell a reset from a value that
    // was never set.
    hub.onPatientDataChanged({patientFixture("vumocard"), patientFixture("veka"), patientFixture("myv")});
    hub.onPatientDataChanged({});

    EXPECT_EQ(veka->firstName(), QString());
    EXPECT_EQ(veka->ahv(), QString());
    EXPECT_EQ(myv->name(), QString());
    // The card data does not depend on the patient list being non-empty. It is clearPatient() that
    // turns "available" off, as the previews tests show.
    EXPECT_EQ(patientModel->cardData(), readerCardData());
}

// What a card patient lacks shows as empty texts; a card without a name has
// no "name" at all.
TEST_F(HubPatientData, CardPatientWithoutIdentifiersNameOrAddressGivesEmptyTexts)
{
    // The patient has nothing but its id, whose marker is enough to make the card available.
    hub.onPatientDataChanged({patient("vumocard_bare")});
    // Eight keys instead of the reader card's nine: "name" is missing, while the other texts are
    // present and empty. Code that reads the map must cope with both forms.
    EXPECT_EQ(patientModel->cardData(), (QVariantMap{{"available", true},
                                                     {"birthdate", empty},
                                                     {"address", empty},
                                                     {"zipCode", empty},
                                                     {"city", empty},
                                                     {"validUntil", empty},
                                                     {"cardNumber", empty},
                                                     {"ahv", empty}}));
    // The summary's AHV number stays empty as well; the blank card number is not turned into
    // grouped punctuation.
    EXPECT_EQ(patientModel->ahv(), QString());

    // A card's name without the comma between family and given names has
    // only its text, and shows it, as the patient panel does.
    hub.onPatientDataChanged({patient("vumocard_text", {humanName({}, QString(), "Müller-Lüthi Zoë Léa")})});
    // The given names and the family name are empty here, so the name can only come from the third
    // argument, the name's full text.
    EXPECT_EQ(patientModel->cardData().value("name").toString(), QString("Müller-Lüthi Zoë Léa"));
}

TEST_F(HubPatientData, InsurancePatientWritesWhatItHasAndAlwaysBirthDateAndGender)
{
    // The complete insurance patient goes in first, so that values kept from it can be told from
    // values written by the partial one.
    hub.onPatientDataChanged({patientFixture("veka")});

    domain::Patient partial = patient("veka_2", {humanName({"Eva"}, QString())});
    // Both patients carry the insurance marker and are applied in list order. What the second
    // lacks therefore shows the first one's value, except for birth date and gender, which are
    // written even when they are missing.
    hub.onPatientDataChanged({patientFixture("veka"), partial});
    EXPECT_EQ(veka->firstName(), "Eva");
    EXPECT_EQ(veka->lastName(), "Muster") << "an empty family name leaves the last name";
    // The fixture's 02.01.1970 is overwritten with an empty text, unlike the last name, the
    // address and the AHV number.
    EXPECT_EQ(veka->birthdate(), QString());
    EXPECT_EQ(veka->gender(), QString());
    EXPECT_EQ(veka->address().value("city"), "Bern") << "no address leaves the address";
    EXPECT_EQ(veka->ahv(), "756.9876.5432.10") << "no AHV number leaves the AHV number";

    // The new address has a postal code and a city but no street line.
    partial.setAddress({address({}, "3001", "Bern")});
    hub.onPatientDataChanged({partial});
    // The map is replaced as a whole and not merged key by key; otherwise the street from the
    // earlier fixture would still be in it.
    EXPECT_EQ(veka->address(), (QVariantMap{{"zipCode", "3001"}, {"city", "Bern"}})) << "no line, no \"address\" key";
}

TEST(FormatAhv, GroupsTheFirstRunOfThirteenOrElevenDigits)
{
    // Thirteen digits are grouped 3-4-4-2 and eleven 3-2-3-3. Ten digits stay as they are, and so
    // does a number with dots, whose longest run is four digits. From the fourteen digits of
    // "75612345678970" the first thirteen are used and the last 0 is dropped. Text around the run,
    // as in "AHV 7561234567897!", is dropped too.
    const std::vector<std::pair<QString, QString>> cases{
        {"7561234567897", "756.1234.5678.97"},  {"12345678901", "123.45.678.901"},
        {"1234567890", "1234567890"},           {"", ""},
        {"756.1234.5678.97", "756.1234.5678.97"}, {"75612345678970", "756.1234.5678.97"},
        {"AHV 7561234567897!", "756.1234.5678.97"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatAHV(c.first), c.second) << c.first.toStdString();
}

// Which source's value PatientModel shows, whatever order they arrive in:
// AHV number card, insurance, vaccination record; address and gender
// insurance before vaccination record; name from the insurance card alone.
TEST_F(HubPatientData, SummaryFieldsFollowTheSourcePriorities)
{
    // The arrivals are fixture names in the order they are sent; the other fields are what
    // PatientModel should show after the last one.
    struct Case
    {
        QStringList arrivals;
        QString ahv;
        QString address;
        QString city;
        QString gender;
        QString name;
    };
    const QString vekaStreet = "Seeweg 5\nPostfach 12";
    // The first two rows differ in order alone and give the same result, as do the next two. The
    // dossier's number 7560000000019 shows grouped here, although its own model keeps it
    // unformatted. A dossier alone gives no name, and a card alone gives nothing but the AHV
    // number, even though the card has an address and a name of its own.
    const std::vector<Case> cases{
        {{"vumocard", "veka", "myv"}, "756.1234.5678.97", vekaStreet, "Bern", "female", "Anna Maria Muster"},
        {{"myv", "vumocard", "veka"}, "756.1234.5678.97", vekaStreet, "Bern", "female", "Anna Maria Muster"},
        {{"myv", "veka"}, "756.9876.5432.10", vekaStreet, "Bern", "female", "Anna Maria Muster"},
        {{"veka", "myv"}, "756.9876.5432.10", vekaStreet, "Bern", "female", "Anna Maria Muster"},
        {{"myv"}, "756.0000.0000.19", "Dorfplatz 2", "Luzern", "other", ""},
        {{"vumocard"}, "756.1234.5678.97", "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arrivals.join(", ").toStdString());
        // A new hub keeps one row's sources from filling the gaps of the next, for instance the
        // missing name of the dossier row.
        ModelContext fresh;
        // Each source arrives in a call of its own. In the first row the last call holds just the
        // dossier, yet the insurance's address, gender and name must still be shown.
        for (const QString &source : c.arrivals)
            fresh.onPatientDataChanged({patientFixture(source)});
        const PatientModel *model = fresh.patientModel();
        EXPECT_EQ(model->ahv(), c.ahv);
        EXPECT_EQ(model->address(), c.address);
        EXPECT_EQ(model->city(), c.city);
        EXPECT_EQ(model->gender(), c.gender);
        EXPECT_EQ(model->name(), c.name);
    }
}

TEST_F(HubPatientData, InsuranceNameReachesThePatientOnlyWithBothParts)
{
    // A given name alone is written to the insurance model, as the partial patient above shows,
    // but it is not passed on to the patient's name.
    hub.onPatientDataChanged({patient("veka_1", {humanName({"Eva"}, QString())})});
    EXPECT_EQ(patientModel->name(), QString());
    hub.onPatientDataChanged({patient("veka_1", {humanName({"Eva"}, "Test")})});
    EXPECT_EQ(patientModel->name(), "Eva Test");
}

// --- The chosen patient ------------------------------------------------------

TEST_F(HubPatientData, SetPatientWritesWhatThePatientHasAndKeepsTheRest)
{
    // Input text and preview are filled beforehand so that the test can see setPatient() empty
    // them.
    hub.inputBarModel()->setInput("Mus");
    hub.patientPreviewModel()->setDisplayName("Ben Beispiel");

    // Two names and two AHV numbers are given, and the first of each is the one shown. The given
    // names are joined with blanks and the family name follows.
    domain::Patient chosen = patient("veka_1", {humanName({"Anna", "Maria"}, "Muster"), humanName({"Other"}, "Name")});
    chosen.setIdentifier({domain::util::createAhvIdentifier("7561234567897"),
                          domain::util::createAhvIdentifier("7569999999999")});
    chosen.setBirthDate(QDate(1970, 1, 2));
    chosen.setGender("female");
    hub.setPatient(chosen);

    EXPECT_EQ(patientModel->name(), "Anna Maria Muster");
    EXPECT_EQ(patientModel->ahv(), "756.1234.5678.97");
    EXPECT_EQ(patientModel->birthdate(), "02.01.1970");
    EXPECT_EQ(patientModel->gender(), "female");
    EXPECT_EQ(hub.inputBarModel()->input(), QString());
    EXPECT_EQ(hub.patientPreviewModel()->displayName(), QString());
    EXPECT_TRUE(hubLines().contains("setPatient() general patient data updated"));

    // This patient has an id and nothing else. What it lacks keeps the previous patient's value,
    // so switching to a patient with gaps does not blank the fields.
    hub.setPatient(patient("veka_2"));
    EXPECT_EQ(patientModel->name(), "Anna Maria Muster");
    EXPECT_EQ(patientModel->ahv(), "756.1234.5678.97");
    EXPECT_EQ(patientModel->birthdate(), "02.01.1970");
    EXPECT_EQ(patientModel->gender(), "female");
    EXPECT_EQ(filtered->excludedTags(), QStringList{"patient"}) << "two patients in a row exclude patient hits once";
}

TEST_F(HubPatientData, SetPatientNameForms)
{
    // Given and family name are joined with a blank whenever either exists, which leaves " Muster"
    // with a leading and "Anna " with a trailing blank. The name's text is used only when both are
    // empty, so "Anna M." is ignored.
    const std::vector<std::pair<domain::HumanName, QString>> cases{
        {humanName({}, QString(), "..."), "..."},
        {humanName({}, "Muster"), " Muster"},
        {humanName({"Anna"}, QString(), "Anna M."), "Anna "},
    };
    // The same hub serves the three cases. This works because each of them writes a non-empty name
    // that replaces the one before.
    for (const auto &c : cases) {
        hub.setPatient(patient("p", {c.first}));
        EXPECT_EQ(patientModel->name(), c.second);
    }
}

TEST_F(HubPatientData, MatchingItemsReachTheDossierListOnlyWhileAPatientIsNamed)
{
    // The map holds plain pointers, so the test keeps ownership of the patient and must keep it
    // alive while the hub works with the items.
    const auto named = std::make_unique<domain::Patient>(patient("myv_5", {humanName({"Anna"}, "Muster", "Anna Muster")}));
    const QMap<QString, domain::Resource *> items{{"myv_5", named.get()}};

    // No patient has been set yet, so the hit goes to the search list and the dossier list stays
    // empty.
    hub.processMatchingItems(items);
    EXPECT_EQ(hub.searchListModel()->rowCount(), 1);
    EXPECT_EQ(myv->matchingPatients()->rowCount(), 0);

    // Setting a patient gives PatientModel the name "Anna Muster". The same items are then passed
    // again, and now the dossier hit is listed as a match.
    hub.setPatient(patient("veka_1", {humanName({"Anna"}, "Muster")}));
    hub.processMatchingItems(items);
    EXPECT_EQ(myv->matchingPatients()->rowCount(), 1);
}

TEST_F(HubPatientData, CoveragesAreRebuiltFromTheirTypes)
{
    // The code and the display text differ on purpose: the expected category "KVG" can only come
    // from the coding's display, and the description from the text of the type.
    domain::Coverage basic;
    domain::Coding coding;
    coding.setCode("KVG-code");
    coding.setDisplay("KVG");
    domain::CodableConcept type;
    type.setCoding(coding);
    type.setText("Grundversicherung");
    basic.setType(type);

    hub.onPatientCoveragesChanged({basic, domain::Coverage()});
    // Sending the same two coverages again must leave two rows, not four: the list is rebuilt and
    // not extended.
    hub.onPatientCoveragesChanged({basic, domain::Coverage()});
    CoveragesListModel *list = veka->coverages();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->get(0), (QVariantMap{{"category", "KVG"}, {"description", "Grundversicherung"}}));
    // A coverage without a type is not skipped. It keeps its row, with both keys present and
    // empty.
    EXPECT_EQ(list->get(1), (QVariantMap{{"category", ""}, {"description", ""}}));
    EXPECT_TRUE(hubLines().contains("onPatientCoveragesChanged() count: 2"));

    // An empty list removes the rows of the earlier call.
    hub.onPatientCoveragesChanged({});
    EXPECT_EQ(list->rowCount(), 0);
}

} // namespace
