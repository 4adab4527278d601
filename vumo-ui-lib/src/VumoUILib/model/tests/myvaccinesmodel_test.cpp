/*
 * Checks how MyVaccinesModel turns matching items into a list of dossiers and how its search flags
 * follow. What a flag reads can depend on more than the last write: a person with name and birth
 * date counts as available, which ends the search, and an absent service ends it too. The tests
 * therefore compare the getters and also the recorded signals and log lines.
 */
#include "modeltestsupport.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/model/myvaccinesmodel.h>

#include <fhir/stu3/identifier.h>

using namespace modeltest;

namespace {

const QString myvCategory = QStringLiteral("ch.orlaxe.vumo.vumoui.patient.myvaccinesmodel");

// A dossier at the vaccination-record service: the patient with the
// service's identifier.
ResourcePtr dossier(ResourcePtr resource)
{
    // Changes the given resource and returns the same one, not a copy. The caller must pass a
    // Patient, as the cast below is not checked.
    domain::Identifier identifier;
    identifier.setSystem(VumoUILib::buildconstants::myvPatientSystem());
    // This value does not show up in the list: a dossier's oid is its item key, such as myv_1, and
    // is empty if the identifier is missing.
    identifier.setValue(QStringLiteral("4711"));
    static_cast<domain::Patient &>(*resource).addIdentifier(identifier);
    return resource;
}

ResourcePtr dossier(const QStringList &given, const QString &family, QDate birthDate, const QString &text)
{
    return dossier(patient(given, family, birthDate, text));
}

// "oid|displayName" per row.
QStringList rows(const SearchListModel &list)
{
    QStringList result;
    for (int row = 0; row < list.rowCount(); ++row)
        result << list.index(row).data(SearchListModel::OidRole).toString() + QLatin1Char('|')
                      + list.index(row).data().toString();
    return result;
}

class MyVaccines : public ModelTest
{
protected:
    void SetUp() override
    {
        // The base version must run: it switches on the debug categories whose lines the last test
        // reads.
        ModelTest::SetUp();
        checkModel(model.matchingPatients());
    }

    // As a member of the derived class it is destroyed before the log capture and the signal log
    // of the base.
    MyVaccinesModel model;
};

struct MatchCase
{
    const char *name;
    Items items;
    QStringList expectedRows;
    bool nothingFound;
    bool matchesAvailable;
    bool isSearching;
};

// Only keys starting with "myv_" count, and of those only patients, the marker among them; a null
// pointer, a group or an organization leaves the list empty and the search running. nothingFound
// needs the marker without a dossier. Two dossiers without the identifier share the empty oid, and
// the later key replaces the earlier one, so Ben from myv_2 remains.
TEST_F(MyVaccines, UpdateMatchingItemsListsTheDossiersAndSetsTheFlags)
{
    const QDate birth(1970, 1, 2);
    const std::vector<MatchCase> cases{
        {"an empty map", {}, {}, false, false, true},
        {"only the nothing-found marker",
         {{{"myv_nothingfound", namelessPatient()}, {"veka_1", patient({"Anna"}, "Muster")}}},
         {"myv_nothingfound|Nothing found."},
         true,
         false,
         false},
        {"the marker and a dossier",
         {{{"myv_1", dossier({"Anna", "Maria"}, "Muster", birth, "AM-1")}, {"myv_nothingfound", namelessPatient()}}},
         {"myv_1|Anna Maria Muster, 02.01.1970 \nDossier: AM-1", "myv_nothingfound|Nothing found."},
         false,
         true,
         false},
        {"dossiers without the service's identifier share the empty oid",
         {{{"myv_1", patient({"Anna"}, "Muster", birth, "AM-1")}, {"myv_2", patient({"Ben"}, "Muster", QDate(), "BM-2")}}},
         {"|Ben Muster,  \nDossier: BM-2"},
         false,
         true,
         false},
        {"a dossier without a name",
         {{{"myv_1", dossier(namelessPatient())}}},
         {"myv_1|"},
         false,
         true,
         false},
        {"what is skipped",
         {{{"myv_group", group("Dr. Beispiel")},
           {"myv_organization", organization("org-1")},
           {"myv_empty", nullptr},
           {"veka_1", dossier({"Anna"}, "Muster", birth, "AM-1")},
           {"manualcard_nothingfound", namelessPatient()}}},
         {},
         false,
         false,
         true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MyVaccinesModel fresh;
        checkModel(fresh.matchingPatients());

        // The map holds plain pointers; the items in the case keep the resources alive during the
        // call.
        fresh.updateMatchingItems(testCase.items.map());

        EXPECT_EQ(rows(*fresh.matchingPatients()), testCase.expectedRows);
        EXPECT_EQ(fresh.nothingFound(), testCase.nothingFound);
        EXPECT_EQ(fresh.matchesAvailable(), testCase.matchesAvailable);
        EXPECT_EQ(fresh.isSearching(), testCase.isSearching);
    }
}

TEST_F(MyVaccines, UpdatesAnnounceTheFlagsAndReplaceTheList)
{
    m_signals.watch(&model);
    model.updateMatchingItems(Items{{{"myv_nothingfound", namelessPatient()}}}.map());
    // The new row, the nothing-found flag (received innermost first) and the
    // searching flag that the update clears.
    EXPECT_EQ(m_signals.take(), (QStringList{"isSearchingChanged(false)", "isSearchingChanged(false)",
                                             "nothingFoundChanged(true)", "isSearchingChanged(false)"}));

    const Items found{{{"myv_1", dossier({"Anna"}, "Muster", QDate(1970, 1, 2), "AM-1")}}};
    model.updateMatchingItems(found.map());
    QStringList lines = m_signals.take();
    EXPECT_TRUE(lines.contains(QStringLiteral("nothingFoundChanged(false)")));
    EXPECT_EQ(lines.last(), QStringLiteral("matchesAvailableChanged(true)"));
    // The marker row of the first update is gone: an update replaces the list and does not add to
    // it.
    EXPECT_EQ(rows(*model.matchingPatients()), QStringList{"myv_1|Anna Muster, 02.01.1970 \nDossier: AM-1"});

    // The flag was cleared by the first update: a write of false is no change.
    model.setIsSearching(false);
    EXPECT_EQ(m_signals.take(), QStringList());
}

TEST_F(MyVaccines, AKnownDossierKeepsItsMatchFlags)
{
    model.setName(QStringLiteral("Anna Muster"));
    model.setBirthDate(QStringLiteral("02.01.1970"));
    ASSERT_TRUE(model.available());

    model.updateMatchingItems(
        Items{{{"myv_1", dossier({"Anna"}, "Muster", QDate(1970, 1, 2), "AM-1")}, {"myv_nothingfound", namelessPatient()}}}
            .map());
    EXPECT_EQ(model.matchingPatients()->rowCount(), 2);
    // The list fills as usual, but with a known dossier the match flag stays unset even though
    // myv_1 is listed.
    EXPECT_FALSE(model.matchesAvailable());
    // Reads false because the dossier is known; the stored flag is still true, as the silent write
    // at the end shows.
    EXPECT_FALSE(model.isSearching());

    model.updateMatchingItems(Items{{{"myv_nothingfound", namelessPatient()}}}.map());
    EXPECT_TRUE(model.nothingFound());

    // The searching flag was left alone: it still holds true.
    m_signals.watch(&model);
    model.setIsSearching(true);
    EXPECT_EQ(m_signals.take(), QStringList());
}

TEST_F(MyVaccines, ResetEmptiesThePersonButKeepsCardAndOrganisations)
{
    const QVariantList orgs{QVariantMap{{"orgName", "Praxis"}, {"orgId", "42"}}};
    model.setAhv(QStringLiteral("756.1234.5678.97"));
    model.setCard(QStringLiteral("80756000000000000001"));
    model.setPossibleOrgs(orgs);
    model.setGrantedOrgs(orgs);
    model.setRecommendations({QStringLiteral("MMR")});
    model.setStatusCode(2);
    model.setDescription(QStringLiteral("incomplete"));
    // setProperty() with a name the class does not declare would just create a dynamic property,
    // so these names must follow the declared ones.
    for (const char *property : {"name", "birthDate", "gender", "address", "zipCode", "city"})
        model.setProperty(property, QStringLiteral("x"));
    model.updateMatchingItems(Items{{{"myv_nothingfound", namelessPatient()}}}.map());

    model.reset();

    EXPECT_EQ(model.ahv(), QStringLiteral("756.1234.5678.97"));
    EXPECT_EQ(model.card(), QStringLiteral("80756000000000000001"));
    // The possible organisations stay, while the granted ones are cleared with the person.
    EXPECT_EQ(model.possibleOrgs(), orgs);
    EXPECT_EQ(model.grantedOrgs(), QVariantList());
    EXPECT_EQ(model.recommendations(), QVariantList());
    EXPECT_EQ(model.statusCode(), 0);
    for (const char *property : {"description", "name", "birthDate", "gender", "address", "zipCode", "city"})
        EXPECT_EQ(model.property(property), QVariant(QString())) << property;
    EXPECT_EQ(model.matchingPatients()->rowCount(), 0);
    EXPECT_FALSE(model.isSearching()) << "nothing was found before the reset";

    MyVaccinesModel fresh;
    m_signals.watch(&fresh);
    // On a new model the values are already the ones a reset gives, so nothing is announced.
    fresh.reset();
    EXPECT_EQ(m_signals.take(), QStringList());
}

// No vaccination-record service behind the local service: no search runs,
// whatever the list holds, until the service answers again; a reset for the
// next patient keeps it.
TEST_F(MyVaccines, AnAbsentServiceEndsTheSearch)
{
    EXPECT_TRUE(model.isSearching());
    m_signals.watch(&model);
    model.setServiceAbsent(true);
    EXPECT_TRUE(model.serviceAbsent());
    EXPECT_FALSE(model.isSearching());
    EXPECT_EQ(m_signals.take(), (QStringList{"serviceAbsentChanged(true)", "isSearchingChanged(false)"}));
    model.setServiceAbsent(true);
    EXPECT_EQ(m_signals.take(), QStringList());

    model.reset();
    EXPECT_TRUE(model.serviceAbsent());
    EXPECT_FALSE(model.isSearching());
    // Drops the signals of reset(), so that the last comparison sees only the return of the
    // service.
    m_signals.take();

    model.setServiceAbsent(false);
    // Nothing was found and no dossier is known, so the search resumes as soon as the service is
    // there.
    EXPECT_TRUE(model.isSearching());
    EXPECT_EQ(m_signals.take(), (QStringList{"serviceAbsentChanged(false)", "isSearchingChanged(true)"}));
}

// A new name or birth date announces available and then isSearching, even if they keep their
// values: after the name alone, available is still false and the search is still running.
TEST_F(MyVaccines, NameAndBirthDateMakeTheDossierKnown)
{
    m_signals.watch(&model);
    model.setName(QStringLiteral("Anna Muster"));
    model.setBirthDate(QStringLiteral("02.01.1970"));

    // Received innermost first (see SignalLog).
    EXPECT_EQ(m_signals.take(),
              (QStringList{"isSearchingChanged(true)", "availableChanged(false)", "nameChanged(Anna Muster)",
                           "isSearchingChanged(false)", "availableChanged(true)", "birthDateChanged(02.01.1970)"}));
    // The log lists availableChanged before isSearchingChanged, the order in which the signals are
    // emitted and the reverse of the one in which they are recorded.
    QStringList lines;
    for (const auto &message : m_log.messages()) {
        if (message.category == myvCategory)
            lines << message.text;
    }
    EXPECT_EQ(lines, (QStringList{"nameChanged() -> emit availableChanged(false)",
                                  "availableChanged() -> emit isSearchingChanged(true)",
                                  "birthDateChanged() -> emit availableChanged(true)",
                                  "availableChanged() -> emit isSearchingChanged(false)"}));

    // A write from QML announces itself only against the last write, whatever
    // the computed value.
    model.setAvailable(false);
    // The getter gives true here, yet false equals the last written value and stays silent. The
    // write of true that follows differs from it and is announced, although available() was true
    // before.
    EXPECT_EQ(m_signals.take(), QStringList());
    model.setAvailable(true);
    EXPECT_EQ(m_signals.take(), (QStringList{"isSearchingChanged(false)", "availableChanged(true)"}));
    EXPECT_TRUE(model.available());
}

} // namespace
