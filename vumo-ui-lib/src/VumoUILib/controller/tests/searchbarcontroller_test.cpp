// Each slot of the search-bar controller dispatches one action with its
// payload to a real store, and the store's listeners see it.
#include "../../tests/storetestsupport.h"

#include <VumoUILib/actionlistener.h>
#include <VumoUILib/controller/searchbarcontroller.h>

#include <fhir/stu3/util/identifier.h>
#include <testsupport/tempenvironment.h>

#include <functional>

using namespace storetest;

namespace {

// Copies the actions in the order they arrive, so a test can look at them after the call.
class Recorder : public ActionListener
{
public:
    void notify(const Actions::Action &action) override { actions << action; }
    QList<Actions::Action> actions;
};

class SearchBarControllerSlots : public StoreTest
{
protected:
    void SetUp() override { store.registerActionListener(&recorder); }

    // The one action the call dispatched.
    Actions::Action dispatched(const std::function<void()> &call)
    {
        // Drops what earlier calls left behind, so the count below covers this call alone.
        recorder.actions.clear();
        call();
        // An EXPECT, because gtest's ASSERT macros return without a value and can't stand in a
        // function that returns one. The code therefore goes on after a failure.
        EXPECT_EQ(recorder.actions.size(), 1);
        // With nothing recorded, the fallback of type -1 comes back instead of an out-of-range
        // access, and the caller's type check fails as well.
        return recorder.actions.value(0, Actions::Action{static_cast<Actions::Type>(-1), {}});
    }

    // Declared ahead of the controller, so it is set up before the controller is built and torn
    // down after it is gone.
    testsupport::TempEnvironment environment;
    Recorder recorder;
    SearchBarController controller{store, nullptr};
};

TEST_F(SearchBarControllerSlots, EachSlotDispatchesItsActionAndPayload)
{
    struct Case
    {
        const char *slot;
        // Takes the controller as a parameter, so the lambdas in the table capture nothing and the
        // slots' arguments are checked at compile time.
        std::function<void(SearchBarController &)> call;
        Actions::Type type;
        // A slot with no argument expects no payload, written {}. One argument travels as the bare
        // value, several as a map whose keys are part of the contract:
        // grantAccessForOrgToPatient() must file "21" under "myvOrgId".
        QVariant payload;
    };
    const std::vector<Case> cases{
        {"setInput", [](SearchBarController &c) { c.setInput("Mus"); }, Actions::SET_INPUT, "Mus"},
        {"setInput empty", [](SearchBarController &c) { c.setInput(""); }, Actions::SET_INPUT, ""},
        {"setCardNumber", [](SearchBarController &c) { c.setCardNumber("80756000080000000017"); },
         Actions::SET_CARD_NUMBER, "80756000080000000017"},
        {"selectItem", [](SearchBarController &c) { c.selectItem("veka_1"); }, Actions::PREVIEW_ITEM_ID, "veka_1"},
        {"setItem", [](SearchBarController &c) { c.setItem("veka_1"); }, Actions::SET_ITEM_ID, "veka_1"},
        {"resetLastContextSetting", [](SearchBarController &c) { c.resetLastContextSetting(); },
         Actions::RESET_LAST_CONTEXT_SETTING, {}},
        {"resetUser", [](SearchBarController &c) { c.resetUser(); }, Actions::CLEAR_USER, {}},
        {"resetPatient", [](SearchBarController &c) { c.resetPatient(); }, Actions::CLEAR_PATIENT, {}},
        {"openDossier", [](SearchBarController &c) { c.openDossier(); }, Actions::OPEN_DOSSIER, {}},
        {"openDossierAs", [](SearchBarController &c) { c.openDossierAs("7601000000001", "21"); },
         Actions::OPEN_DOSSIER_FOR_PATIENT_AS_ORG, QVariantMap{{"gln", "7601000000001"}, {"organization", "21"}}},
        {"setPatientFromCard", [](SearchBarController &c) { c.setPatientFromCard(); }, Actions::SET_PATIENT_FROM_CARD,
         {}},
        {"addMatchingItemToPatient", [](SearchBarController &c) { c.addMatchingItemToPatient("myv_1"); },
         Actions::ADD_MATCHING_ITEM_TO_PATIENT, "myv_1"},
        {"grantAccessForOrgToPatient", [](SearchBarController &c) { c.grantAccessForOrgToPatient("myv_1", "21"); },
         Actions::GRANT_ACCESS_TO_MYV_ORG, QVariantMap{{"patientId", "myv_1"}, {"myvOrgId", "21"}}},
        {"createDossierForOrg",
         [](SearchBarController &c) {
             // Ten text parameters in a row let the compiler miss a swap, so each value here
             // differs from the others and a mix-up shows in the map. The birth date is the one
             // value that changes on the way: "24.12.1980" leaves as "1980-12-24".
             c.createDossierForOrg("21", "Anna", "Muster", "24.12.1980", "female", "80756000080000000017",
                                   "756.1234.5678.97", "Weg 1", "8001", "Zürich");
         },
         Actions::CREATE_DOSSIER_FOR_ORG,
         QVariantMap{{"orgId", "21"},
                     {"firstName", "Anna"},
                     {"lastName", "Muster"},
                     {"birthDate", "1980-12-24"},
                     {"gender", "female"},
                     {"cardNumber", "80756000080000000017"},
                     {"ahvNumber", "756.1234.5678.97"},
                     {"address", "Weg 1"},
                     {"zipCode", "8001"},
                     {"city", "Zürich"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        const Actions::Action action = dispatched([&] { c.call(controller); });
        EXPECT_EQ(action.type, c.type);
        EXPECT_EQ(action.payload, c.payload);
    }
}

TEST_F(SearchBarControllerSlots, BirthDateLeavesAsIsoDateOrEmpty)
{
    // Input is read as day.month.year: "01.02.1980" is the first of February, not the second of
    // January. Whatever doesn't fit gives an empty text, be it a date already in ISO form, 31
    // February or slashes as separators; the action is dispatched all the same.
    const std::vector<std::pair<QString, QString>> cases{
        {"24.12.1980", "1980-12-24"}, {"01.02.1980", "1980-02-01"}, {"1980-12-24", ""},
        {"", ""},                     {"31.02.1980", ""},           {"24/12/1980", ""},
    };
    for (const auto &c : cases) {
        const Actions::Action action = dispatched([&] {
            controller.createDossierForOrg("21", "Anna", "Muster", c.first, "female", "", "", "", "", "");
        });
        // Only the birth date is compared, so the other fields can stay empty. The input is added
        // to the message because this loop has no trace of its own.
        EXPECT_EQ(action.payload.toMap().value("birthDate"), QVariant(c.second)) << c.first.toStdString();
    }
}

TEST_F(SearchBarControllerSlots, PatientTextIsReadAsFhirJson)
{
    // A small patient with one identifier and one name; the umlauts show that the text survives
    // the JSON parsing intact.
    const Actions::Action action = dispatched([&] {
        controller.setPatient(QStringLiteral(R"({"resourceType": "Patient", "id": "veka_1",
            "identifier": [{"system": "urn:oid:2.16.756.5.32", "value": "7561234567897"}],
            "name": [{"family": "Müller", "given": ["Jürg"]}]})"));
    });
    EXPECT_EQ(action.type, Actions::SET_PATIENT);
    const domain::Patient patient = action.payload.value<domain::Patient>();
    EXPECT_EQ(patient.id(), "veka_1");
    // Has to hold before first() is called below, which needs a non-empty list.
    ASSERT_EQ(patient.name().size(), 1);
    EXPECT_EQ(patient.name().first().family(), QStringLiteral("Müller"));
    EXPECT_EQ(patient.name().first().given().value(0), QStringLiteral("Jürg"));
    EXPECT_EQ(domain::util::findAhv(patient.identifier()), QStringList{"7561234567897"});

    // Three kinds of unusable text: no JSON, valid JSON that is an array instead of an object, and
    // nothing at all. Each still dispatches SET_PATIENT, with an empty patient, so bad text is not
    // the same as no call.
    for (const QString &text : {QStringLiteral("not json"), QStringLiteral("[1, 2]"), QString()}) {
        SCOPED_TRACE(text.toStdString());
        const Actions::Action empty = dispatched([&] { controller.setPatient(text); });
        EXPECT_EQ(empty.type, Actions::SET_PATIENT);
        // Without this check a payload of the wrong type would go unnoticed: value() then returns
        // a default-constructed patient, which could pass the emptiness checks below.
        ASSERT_TRUE(empty.payload.canConvert<domain::Patient>());
        const domain::Patient parsed = empty.payload.value<domain::Patient>();
        EXPECT_EQ(parsed.id(), QString());
        EXPECT_TRUE(parsed.name().isEmpty());
        EXPECT_TRUE(parsed.identifier().isEmpty());
    }
}

} // namespace
