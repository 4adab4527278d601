// Previews of the highlighted hit, the typed search text, the card in the
// reader, clearing the patient and the organisations granted access.
#include "hubtestsupport.h"

#include <VumoUILib/buildconstants.h>

#include <fhir/stu3/practitioner.h>

#include <algorithm>
#include <memory>

using namespace hubtest;
namespace constants = VumoUILib::buildconstants;

namespace {

class HubPreviews : public HubTest
{
protected:
    // Both previews are held by pointer, so the tests read the current state of the hub's own
    // models after each previewItem() call.
    PatientPreviewModel *preview = hub.patientPreviewModel();
    ProfilePreviewModel *profilePreview = hub.profilePreviewModel();
};

TEST_F(HubPreviews, PatientHitShowsItsTextsAsStored)
{
    domain::Patient hit = patient("veka_1", {humanName({"Anna", "Maria"}, "Muster")});
    hit.setBirthDate(QDate(1970, 1, 2));
    hit.setGender("female");
    // Two street lines are given, and a second address follows below. The preview shows just the
    // first line of the first address, whereas the patient models join the lines.
    domain::Address first = address({"Weg 1", "Postfach"}, "8001", "Zürich");
    hit.setAddress({first, address({"Other"}, "9000", "St. Gallen")});
    hit.setIdentifier({domain::util::createAhvIdentifier("7561234567897"),
                       domain::util::createVekaNrIdentifier("80756000080000000017")});
    // The hit is passed by address and remains the test's own object.
    hub.previewItem(&hit);

    EXPECT_EQ(preview->displayName(), "Anna Maria Muster");
    EXPECT_EQ(preview->birthdate(), "02.01.1970");
    EXPECT_EQ(preview->gender(), "female");
    EXPECT_EQ(preview->address(), "Weg 1");
    EXPECT_EQ(preview->postalCode(), "8001");
    // The text is built as city, blank, state, so an address without a state ends in a blank. Once
    // the state is "ZH" the same rule gives "Zürich ZH".
    EXPECT_EQ(preview->city(), "Zürich ") << "city and state, the state empty";
    // setPatient() groups the same digits to 756.1234.5678.97; the preview leaves them alone.
    EXPECT_EQ(preview->ahv(), "7561234567897") << "shown as stored, unformatted";
    EXPECT_EQ(preview->card(), "80756000080000000017");
    EXPECT_TRUE(hubLines().contains("previewPatient() id \"veka_1\""));

    first.setState("ZH");
    hit.setAddress({first});
    hub.previewItem(&hit);
    EXPECT_EQ(preview->city(), "Zürich ZH");

    // As in setPatient(), a missing name part leaves its joining blank. A patient without any name
    // gives an empty text and no lone blank.
    const std::vector<std::pair<QVector<domain::HumanName>, QString>> names{
        {{}, ""}, {{humanName({"Anna"}, QString())}, "Anna "}, {{humanName({}, "Muster")}, " Muster"}};
    for (const auto &name : names) {
        // These patients have no address and no identifiers, so the empty fields also show that
        // nothing remains of the hit previewed before. The city is fully empty here, without the
        // joining blank.
        domain::Patient other = patient("veka_2", name.first);
        hub.previewItem(&other);
        EXPECT_EQ(preview->displayName(), name.second);
        EXPECT_EQ(preview->address(), QString());
        EXPECT_EQ(preview->postalCode(), QString());
        EXPECT_EQ(preview->city(), QString());
        EXPECT_EQ(preview->ahv(), QString());
    }
}

TEST_F(HubPreviews, IdMarksTheHitsSource)
{
    // The first two fields describe the hit; the other three are the marks the preview should show
    // for it.
    struct Case
    {
        QString id;
        bool withCard;
        bool myvConnected;
        bool vekaConnected;
        bool readerCard;
    };
    // A dossier id that also contains "veka" counts as insured only with a card number:
    // "myv_1-veka_2" sets both marks with one and just the dossier mark without. "veka_3" needs no
    // card number. For "vumocard_4" and "patient_5" a card number alone does not make the
    // insurance connected.
    const std::vector<Case> cases{
        {"myv_1-veka_2", true, true, true, false}, {"myv_1-veka_2", false, true, false, false},
        {"veka_3", false, false, true, false},     {"vumocard_4", true, false, false, true},
        {"patient_5", true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString() + (c.withCard ? " with card" : ""));
        // The dossier name survives a reset of the preview, so a shared hub could show "Dossier
        // Anna" in rows that expect none.
        ModelContext fresh;
        domain::Patient hit = patient(c.id, {humanName({"Anna"}, "Muster", "Dossier Anna")});
        if (c.withCard)
            hit.setIdentifier({domain::util::createVekaNrIdentifier("80756000080000000017")});
        fresh.previewItem(&hit);
        const PatientPreviewModel *model = fresh.patientPreviewModel();
        EXPECT_EQ(model->myvPreviewModel()->connected(), c.myvConnected);
        // The dossier name is the text of the name and not its parts, which would give "Anna
        // Muster".
        EXPECT_EQ(model->myvPreviewModel()->dossierName(), c.myvConnected ? "Dossier Anna" : "");
        EXPECT_EQ(model->vekaPreviewModel()->connected(), c.vekaConnected);
        EXPECT_EQ(model->vumoCardAvailable(), c.readerCard);
    }
}

// Resetting the preview keeps the dossier name, so a dossier hit without a
// name must empty it itself.
TEST_F(HubPreviews, DossierHitWithoutNameShowsNoDossierName)
{
    domain::Patient named = patient("myv_1", {humanName({"Anna"}, "Muster", "Dossier Anna")});
    domain::Patient nameless = patient("myv_2");
    // The first hit leaves "Dossier Anna" in the preview, which the second one then has to remove.
    hub.previewItem(&named);
    hub.previewItem(&nameless);
    EXPECT_EQ(preview->myvPreviewModel()->dossierName(), QString());
    // The mark depends on the id, so a missing name does not change it.
    EXPECT_TRUE(preview->myvPreviewModel()->connected());
}

TEST_F(HubPreviews, ProfileHitListsItsPractitioners)
{
    const QString organizationSystem = constants::myvOrganizationSystem();
    // The two organisations differ in their number, 11 and 12, by which a practitioner's
    // identifiers refer to them.
    domain::Organization praxis;
    praxis.setName("Praxis Elf");
    praxis.setIdentifier({domain::Identifier(organizationSystem, "11")});
    domain::Organization unrelated;
    unrelated.setName("Andere Praxis");
    unrelated.setIdentifier({domain::Identifier(organizationSystem, "12")});

    domain::Practitioner vaccination;
    vaccination.setName({humanName({"Anna"}, "Arzt", "Dr. Anna Arzt")});
    // Organisation 11 comes before 12 in the identifiers, which makes 11 the one to show.
    vaccination.setIdentifier({domain::util::createGlnIdentifier("7601000000001"),
                               domain::Identifier(organizationSystem, "11"), domain::Identifier(organizationSystem, "12")});
    // The organisation with number 12 is contained first. Taking the first contained one would
    // show "Andere Praxis", so the expected "Praxis Elf" proves that the number decides.
    vaccination.addContained(unrelated);
    vaccination.addContained(praxis);

    domain::Practitioner insurance;
    insurance.setName({humanName({}, QString(), "Dr. Zsr")});
    // Of two ZSR numbers the first, Z1, is shown. A ZSR number without an organisation number
    // marks the entry as insurance service.
    insurance.setIdentifier({domain::util::createGlnIdentifier("7601000000002"), domain::util::createZsrIdentifier("Z1"),
                             domain::util::createZsrIdentifier("Z2")});

    // It names organisation 13 but contains no organisation to match. The organisation number
    // alone still decides the service, while the organisation's name is left out.
    domain::Practitioner withoutOrganisation;
    withoutOrganisation.setIdentifier({domain::util::createGlnIdentifier("7601000000003"),
                                       domain::Identifier(organizationSystem, "13")});

    domain::Group group;
    group.setName("Praxis");
    group.addContained(vaccination);
    group.addContained(patient("veka_9", {humanName({"Not"}, "Listed")}));
    group.addContained(insurance);
    // A practitioner without any data is still listed, with an empty name and the service
    // "unknown". The patient contained above gets no entry.
    group.addContained(domain::Practitioner());
    group.addContained(withoutOrganisation);

    hub.previewItem(&group);
    EXPECT_EQ(profilePreview->name(), "Praxis");
    // The entries keep the order in which the group contains them. "name" and "service" are
    // present in the four entries; "gln", "zsr" and "myvOrg" appear only where there is a value,
    // so readers of the list must expect missing keys.
    EXPECT_EQ(profilePreview->credentials(),
              (QVariantList{QVariantMap{{"name", "Dr. Anna Arzt"},
                                        {"gln", "7601000000001"},
                                        {"myvOrg", "Praxis Elf"},
                                        {"service", constants::myvServiceDisplayName()}},
                            QVariantMap{{"name", "Dr. Zsr"}, {"gln", "7601000000002"}, {"zsr", "Z1"}, {"service", "VeKa Service"}},
                            QVariantMap{{"name", ""}, {"service", "unknown"}},
                            QVariantMap{{"name", ""}, {"gln", "7601000000003"}, {"service", constants::myvServiceDisplayName()}}}));

    // Either preview empties the other.
    domain::Patient hit = patient("veka_1", {humanName({"Anna"}, "Muster")});
    // The patient hit empties the profile preview, and previewing the group again empties the
    // patient preview. At no time do both show a hit.
    hub.previewItem(&hit);
    EXPECT_EQ(profilePreview->name(), QString());
    hub.previewItem(&group);
    EXPECT_EQ(preview->displayName(), QString());
}

TEST_F(HubPreviews, NullOrOtherResourcesLeaveThePreviews)
{
    domain::Patient hit = patient("veka_1", {humanName({"Anna"}, "Muster")});
    hub.previewItem(&hit);
    domain::Organization organization;
    // An organisation is neither a patient nor a group, so the call leaves the patient preview as
    // it is. The null pointer after it does the same.
    hub.previewItem(&organization);
    hub.previewItem(nullptr);
    EXPECT_EQ(preview->displayName(), "Anna Muster");
}

// --- Search text -------------------------------------------------------------

class HubSearchText : public HubTest
{
protected:
    // Five patients are loaded as matching items before each test, so the tests only change the
    // search text and look at what the filter lets through.
    void SetUp() override
    {
        HubTest::SetUp();
        const QStringList names{"Anna Muster", "Lena Anders", "Joanna Meier (Kind)", "Dr. A. Punkt", "Hans Müller"};
        for (const QString &name : names) {
            // The split is at the last blank, so "Joanna Meier (Kind)" gets the given name "Joanna
            // Meier" and the family name "(Kind)". Joined with a blank, they give the original
            // text again.
            const int blank = name.lastIndexOf(' ');
            // The number in the id is the count before the insertion, which gives veka_0 to
            // veka_4. The ids must differ, since the map below uses them as keys and would replace
            // an entry with an equal one.
            resources.push_back(std::make_unique<domain::Patient>(
                patient(QStringLiteral("veka_%1").arg(resources.size()), {humanName({name.left(blank)}, name.mid(blank + 1))})));
            items.insert(resources.back()->id(), resources.back().get());
        }
        hub.processMatchingItems(items);
    }

    // The names that pass the filter, read through the display role.
    QStringList shown() const
    {
        QStringList names;
        for (int row = 0; row < filtered->rowCount(); ++row)
            names << filtered->index(row, 0).data(SearchListModel::DisplayNameRole).toString();
        // Sorting makes the result independent of the model's row order. In return, the expected
        // lists in the cases have to be written in sorted order.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Owns the patients that the map below points to. The vector may move its pointers when it
    // grows, but the patients stay where they are, so the addresses in the map remain valid.
    std::vector<std::unique_ptr<domain::Patient>> resources;
    QMap<QString, domain::Resource *> items;
};

TEST_F(HubSearchText, TypedTextMatchesLiterallyAtAWordStart)
{
    // "an" finds "Anna" and "Anders" but not the middle of "Joanna" or "Hans". "(" and "." are
    // plain characters: as a pattern, "a." would also match "An", yet it finds just "A.". No word
    // starts with a dot, so "." finds nothing. "mÜ" shows that letter case is ignored for umlauts
    // too. An empty text shows no hits at all.
    const std::vector<std::pair<QString, QStringList>> cases{
        {"an", {"Anna Muster", "Lena Anders"}},
        {"ANNA", {"Anna Muster"}},
        {"Meier (", {"Joanna Meier (Kind)"}},
        {"(", {"Joanna Meier (Kind)"}},
        {".", {}},
        {"a.", {"Dr. A. Punkt"}},
        {"mÜ", {"Hans Müller"}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        hub.setInput(c.first);
        EXPECT_EQ(shown(), c.second);
        // The input bar keeps the text as typed, in its original letter case.
        EXPECT_EQ(hub.inputBarModel()->input(), c.first);
    }
}

TEST_F(HubSearchText, OnlyAnEmptyTextResetsThePatientPreview)
{
    domain::Patient hit = patient("veka_1", {humanName({"Anna"}, "Muster")});
    hub.previewItem(&hit);
    // Typing on keeps the highlighted patient in the preview; the empty text below is what resets
    // it.
    hub.setInput("Ann");
    EXPECT_EQ(hub.patientPreviewModel()->displayName(), "Anna Muster");
    hub.setInput("");
    EXPECT_EQ(hub.patientPreviewModel()->displayName(), QString());
}

// --- Card, clearing, granted organisations --------------------------------------

TEST_F(HubTest, CardContentShowsTheFirstCardNumber)
{
    domain::Patient card = patient("vumocard_1");
    // The AHV number stands first to show that the card number is picked by its kind. Of the two
    // card numbers the earlier one is used.
    card.setIdentifier({domain::util::createAhvIdentifier("7561234567897"),
                        domain::util::createVekaNrIdentifier("80756000080000000017"),
                        domain::util::createVekaNrIdentifier("80756000080000000025")});
    hub.onCardContentChanged(card);
    EXPECT_EQ(hub.inputBarModel()->vekaNumber(), "80756000080000000017");
    // A card without a number empties the field, so the previous card's number does not stay
    // behind.
    hub.onCardContentChanged(patient("vumocard_2"));
    EXPECT_EQ(hub.inputBarModel()->vekaNumber(), QString());
}

TEST_F(HubTest, ClearPatientShowsPatientHitsAgainAndEmptiesThePatient)
{
    // The group is built in a lambda that is called on the spot. Its name is not "default", so the
    // hub takes it as a user and excludes profile hits.
    hub.setUserProfile([] {
        domain::Group group;
        group.setName("Dr. Muster");
        return group;
    }());
    hub.setPatient(patient("veka_1", {humanName({"Anna"}, "Muster")}));
    hub.onPatientDataChanged({patientFixture("vumocard")});
    // Both tags must be set before clearing; otherwise the expectations after it would say
    // nothing, so the test stops here if they are not.
    ASSERT_EQ(filtered->excludedTags(), (QStringList{"user", "patient"}));

    // Clearing the patient removes the "patient" tag alone. The user stays chosen, and profile
    // hits stay hidden.
    hub.clearPatient();
    EXPECT_EQ(filtered->excludedTags(), QStringList{"user"});
    EXPECT_EQ(patientModel->name(), QString());
    EXPECT_EQ(patientModel->ahv(), QString());
    // Here the card data goes too, unlike after an empty patient list. A missing "available" key
    // would also read as false.
    EXPECT_FALSE(patientModel->cardData().value("available").toBool());
}

TEST_F(HubTest, GrantedOrganizationsAreListedOnce)
{
    Credential praxis;
    praxis.setPrimaryId("7601000000001");
    // Of several organisation ids the first, 21, becomes the "orgId" of the entry.
    praxis.setSecondaryIds({"21", "22"});
    praxis.setSubjectName("Dr. Anna Arzt");
    praxis.setSecondaryName("Praxis A");
    Credential withoutOrganisation;
    withoutOrganisation.setPrimaryId("7601000000002");
    withoutOrganisation.setSubjectName("Dr. Ben Arzt");

    // The same credential stands at both ends of the list and gives one entry, at its first
    // position.
    hub.onGrantedCredentialsChanged({praxis, withoutOrganisation, praxis});
    // Without organisation ids the "orgId" key is left out, while "orgName" is present even when
    // it is empty.
    EXPECT_EQ(myv->grantedOrgs(),
              (QVariantList{QVariantMap{{"gln", "7601000000001"}, {"orgId", "21"}, {"name", "Dr. Anna Arzt"}, {"orgName", "Praxis A"}},
                            QVariantMap{{"gln", "7601000000002"}, {"name", "Dr. Ben Arzt"}, {"orgName", ""}}}));
    EXPECT_TRUE(hubLines().contains("onGrantedCredentialsChanged() Dr. Anna Arzt-Praxis A"));

    // An empty list removes the earlier entries, so access that is no longer granted is not shown.
    hub.onGrantedCredentialsChanged({});
    EXPECT_EQ(myv->grantedOrgs(), QVariantList());
}

} // namespace
