/*
 * Checks the vocabulary of UI actions: the name reported for a type, its numeric value and the
 * payload that its creator function builds. One table drives the main test, where a row pairs a
 * type with a callable that makes the action and with the payload to expect, and the row's
 * position is the number the type must have. The smaller tests cover values outside the table, the
 * registered name of the pair payload, the page names of the registration states, empty arguments
 * and logging. Creators are called directly and their result is inspected; nothing is dispatched
 * to a store.
 */
#include <VumoUILib/actions.h>

#include <fhir/stu3/serialization/grouptojson.h>
#include <fhir/stu3/serialization/patienttojson.h>
#include <testsupport/logcapture.h>

#include <functional>

#include <gtest/gtest.h>

namespace {

using fhir::stu3::FhirSerializer;

// Selects how a row's payload is compared. Value rows use QVariant equality. Patient, Group and
// Pair rows hold domain objects, which are unpacked and compared through their JSON, so the check
// does not depend on how QVariant compares custom types.
enum class Payload { None, Value, Patient, Group, Pair };

struct Row
{
    Actions::Type type;
    const char *name;
    // Stored as a callable so that the action is built while the test handles this row. Anything
    // that fails during the creation is then reported under the row's name.
    std::function<Actions::Action()> create;
    Payload kind;
    // Rows that leave this out get an invalid QVariant. It is read for Value rows and for Pair
    // rows, where it holds just the first half of the pair; the other kinds ignore it.
    QVariant expected = QVariant();
};

// Builds the expected map payload. QVariantMap sorts by key, so the order of the entries here does
// not matter. A key given twice would keep its last value, because insert() replaces.
QVariantMap keys(std::initializer_list<std::pair<const char *, QVariant>> entries)
{
    QVariantMap map;
    for (const auto &entry : entries)
        map.insert(QString::fromLatin1(entry.first), entry.second);
    return map;
}

// Returns equal content on every call. The creator under test gets one instance and the
// expectation is built from another, so the comparison is by content and not by shared data.
domain::Patient samplePatient()
{
    domain::Patient patient;
    patient.setId(QStringLiteral("patient-1"));
    patient.setGender(QStringLiteral("female"));
    return patient;
}

// Serves the user profile row and the second half of the pair row, on both the creating and the
// expecting side.
domain::Group sampleGroup()
{
    domain::Group group;
    group.setId(QStringLiteral("profile-1"));
    group.setName(QStringLiteral("Practice"));
    return group;
}

// Fixed and in UTC, so the value does not shift with the time zone of the machine that runs the
// test.
const QDateTime expiry(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
const QUrl customUrl(QStringLiteral("vumo://ui/adswiss/authCode?code=c&state=s"));

// Every type once: its name and what its creator puts into the payload.
// Arguments differ from each other, so a value under the wrong key shows.
std::vector<Row> rows()
{
    using namespace Actions;
    // The lambdas below capture these strings by value. They run after rows() has returned, so a
    // capture by reference would dangle.
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c"), d = QStringLiteral("d"),
                  e = QStringLiteral("e");
    // The order of the rows is part of the test: a row's index must equal the numeric value of its
    // type. SET_INPUT is 0, SET_READER_STATUS is 34 and REQUEST_LOGIN is 57. A new type needs its
    // row at the matching position and a new row count in the test below.
    return {
        {SET_INPUT, "SET_INPUT", [=] { return setInput(a); }, Payload::Value, a},
        {SET_CARD_NUMBER, "SET_CARD_NUMBER", [=] { return setCardNumber(a); }, Payload::Value, a},
        {PREVIEW_ITEM_ID, "PREVIEW_ITEM_ID", [=] { return previewItem(a); }, Payload::Value, a},
        {SET_ITEM_ID, "SET_ITEM_ID", [=] { return setItem(a); }, Payload::Value, a},
        {SET_PATIENT, "SET_PATIENT", [] { return setPatient(samplePatient()); }, Payload::Patient},
        {SET_USER_PROFILE, "SET_USER_PROFILE", [] { return setUserProfile(sampleGroup()); }, Payload::Group},
        {RESET_LAST_CONTEXT_SETTING, "RESET_LAST_CONTEXT_SETTING", [] { return resetLastContextSetting(); }, Payload::None},
        {CLEAR_USER, "CLEAR_USER", [] { return clearUser(); }, Payload::None},
        {CLEAR_PATIENT, "CLEAR_PATIENT", [] { return clearPatient(); }, Payload::None},
        {ADD_MATCHING_USER_PROFILE, "ADD_MATCHING_USER_PROFILE",
         [=] { return addMatchingUserProfile(a, sampleGroup()); }, Payload::Pair, a},
        {CREATE_PROFILE, "CREATE_PROFILE", [=] { return createProfile(a, b); }, Payload::Value,
         keys({{"gln", a}, {"name", b}})},
        {UPDATE_PROFILE_NAME, "UPDATE_PROFILE_NAME", [=] { return updateProfileName(a, b); }, Payload::Value,
         keys({{"id", a}, {"name", b}})},
        {SET_PROFILE_DEFAULT, "SET_PROFILE_DEFAULT", [=] { return setProfileDefault(a); }, Payload::Value, a},
        {DELETE_PROFILE, "DELETE_PROFILE", [=] { return deleteProfileById(a); }, Payload::Value, a},
        {DELETE_PROFILE_CREDENTIAL, "DELETE_PROFILE_CREDENTIAL", [=] { return deleteProfileCredential(a, b); },
         Payload::Value, keys({{"profileId", a}, {"credentialId", b}})},
        {REQUEST_REGISTRATION_STATE, "REQUEST_REGISTRATION_STATE", [=] { return requestRegistrationState(a, b); },
         Payload::Value, keys({{"service", a}, {"id", b}})},
        {START_REGISTRATION, "START_REGISTRATION", [=] { return startRegistration(a, b, c, d); }, Payload::Value,
         keys({{"profileId", a}, {"service", b}, {"id", c}, {"code", d}})},
        {START_REPAIR, "START_REPAIR", [=] { return startRepair(a, b); }, Payload::Value,
         keys({{"profileId", a}, {"credentialId", b}})},
        {CREDENTIAL_ADDITION_MYVACCINES_STATE_CHANGED, "CREDENTIAL_ADDITION_MYVACCINES_STATE_CHANGED",
         [] {
             // The payload is the page name that belongs to the state, as a string, and not the
             // enum value. One state is enough here; RegistrationPagesByState goes through the
             // others.
             return credentialAdditionMyvaccinesChanged(
                 CredentialAdditionMyvaccinesState(CredentialAdditionMyvaccinesState::ORGANIZATION_PROMPT));
         },
         Payload::Value, QStringLiteral("organizationprompt")},
        {REGISTRATION_STATUS_CHANGED, "REGISTRATION_STATUS_CHANGED",
         [] { return registrationStatusChanged(keys({{"registered", true}, {"message", QStringLiteral("m")}})); },
         Payload::Value, keys({{"registered", true}, {"message", QStringLiteral("m")}})},
        {IMPORT_CREDENTIALS_FROM_FILE, "IMPORT_CREDENTIALS_FROM_FILE", [=] { return importCredentials(a, b, c, d); },
         Payload::Value, keys({{"profileId", a}, {"service", b}, {"filePath", c}, {"password", d}})},
        {IMPORT_CREDENTIALS_ASK_PASSWORD, "IMPORT_CREDENTIALS_ASK_PASSWORD",
         [=] { return importCredentialsAskPassword(a, b, c); }, Payload::Value,
         keys({{"profileId", a}, {"service", b}, {"filePath", c}})},
        {IMPORT_CREDENTIALS_FINISHED, "IMPORT_CREDENTIALS_FINISHED", [=] { return importCredentialsFinished(a, b, c); },
         Payload::Value, keys({{"profileId", a}, {"service", b}, {"filePath", c}})},
        {IMPORT_CREDENTIALS_START, "IMPORT_CREDENTIALS_START", [=] { return importCredentialsStart(a, b, c); },
         Payload::Value, keys({{"profileId", a}, {"service", b}, {"filePath", c}})},
        {EXPORT_CREDENTIAL, "EXPORT_CREDENTIAL", [=] { return exportCredential(a, b); }, Payload::Value,
         keys({{"profileId", a}, {"credentialId", b}})},
        {ZSR_CREDENTIAL_DIALOG_GET_ZSR_FROM_GLN, "ZSR_CREDENTIAL_DIALOG_GET_ZSR_FROM_GLN",
         [=] { return zsrCredentialDialogGetZsrFromGln(a); }, Payload::Value, a},
        {ZSR_CREDENTIAL_DIALOG_GET_NAME_FROM_ZSR, "ZSR_CREDENTIAL_DIALOG_GET_NAME_FROM_ZSR",
         [=] { return zsrCredentialDialogGetNameFromZsr(a); }, Payload::Value, a},
        {CLEAR_ZSR_DIALOG, "CLEAR_ZSR_DIALOG", [] { return clearZsrDialog(); }, Payload::None},
        {OPEN_DOSSIER, "OPEN_DOSSIER", [] { return openDossier(); }, Payload::None},
        {OPEN_DOSSIER_FOR_PATIENT_AS_ORG, "OPEN_DOSSIER_FOR_PATIENT_AS_ORG", [=] { return openDossierAsOrg(a, b); },
         Payload::Value, keys({{"gln", a}, {"organization", b}})},
        {SET_PATIENT_FROM_CARD, "SET_PATIENT_FROM_CARD", [] { return setPatientFromCard(); }, Payload::None},
        {ADD_ZSR_TO_PROFILE, "ADD_ZSR_TO_PROFILE", [=] { return addZsrToProfile(a, b, c); }, Payload::Value,
         keys({{"profileId", a}, {"zsr", b}, {"name", c}})},
        {SET_MYV_ACCESSIBILITY, "SET_MYV_ACCESSIBILITY", [] { return setMyvAccessible(false); }, Payload::Value,
         keys({{"accessible", false}})},
        {SET_MYV_ACCESSIBILITY_STATUS_MESSAGE, "SET_MYV_ACCESSIBILITY_STATUS_MESSAGE",
         [=] { return setMyvAccessibleStatusMessage(a); }, Payload::Value, keys({{"message", a}})},
        {SET_READER_STATUS, "SET_READER_STATUS", [=] { return setReaderStatus(a, b, c); }, Payload::Value,
         keys({{"status", a}, {"type", b}, {"message", c}})},
        {ADD_MATCHING_ITEM_TO_PATIENT, "ADD_MATCHING_ITEM_TO_PATIENT", [=] { return addMatchingItemToPatient(a); },
         Payload::Value, a},
        {SET_MYV_ORG_IN_PROFILE, "SET_MYV_ORG_IN_PROFILE", [=] { return setMyvOrgInProfile(a, b, c, d, e); },
         Payload::Value,
         keys({{"profileId", a}, {"credentialId", b}, {"gln", c}, {"myvOrganizationId", d}, {"myvOrganizationName", e}})},
        {GRANT_ACCESS_TO_MYV_ORG, "GRANT_ACCESS_TO_MYV_ORG", [=] { return grantAccessToMyvOrg(a, b); }, Payload::Value,
         keys({{"patientId", a}, {"myvOrgId", b}})},
        {CREATE_DOSSIER_FOR_ORG, "CREATE_DOSSIER_FOR_ORG",
         [] {
             // Ten different strings, one for each parameter, so that two swapped arguments show
             // up. The fourth argument, for instance, must arrive under birthDate as "4".
             return createDossierForOrg("1", "2", "3", "4", "5", "6", "7", "8", "9", "10");
         },
         Payload::Value,
         keys({{"orgId", "1"}, {"firstName", "2"}, {"lastName", "3"}, {"birthDate", "4"}, {"gender", "5"},
               {"cardNumber", "6"}, {"ahvNumber", "7"}, {"address", "8"}, {"zipCode", "9"}, {"city", "10"}})},
        {SET_OPEN_PATIENT_ON_CARD, "SET_OPEN_PATIENT_ON_CARD", [] { return setOpenPatientOnCard(true); },
         Payload::Value, true},
        {CHECK_FOR_UPDATES, "CHECK_FOR_UPDATES", [] { return checkForUpdates(); }, Payload::None},
        {SET_OPEN_SEARCHBAR_ON_CARD, "SET_OPEN_SEARCHBAR_ON_CARD", [] { return setOpenSearchBarOnCard(false); },
         Payload::Value, false},
        {SET_WRITE_VEKA_NUMBER_TO_KEYBOARD_ON_CARD, "SET_WRITE_VEKA_NUMBER_TO_KEYBOARD_ON_CARD",
         [] { return setWriteVekaNumberToKeyboardOnCard(true); }, Payload::Value, true},
        {USE_SYSTEM_PROXY, "USE_SYSTEM_PROXY", [] { return useSystemProxy(); }, Payload::None},
        {USE_NO_PROXY, "USE_NO_PROXY", [] { return useNoProxy(); }, Payload::None},
        {ADD_ADSWISS_SECRET_TO_PROFILE, "ADD_ADSWISS_SECRET_TO_PROFILE",
         [=] { return addAdswissSecretToProfile(a, b, c, d, expiry, e); }, Payload::Value,
         keys({{"profileId", a}, {"token", b}, {"gln", c}, {"hinId", d}, {"expirationDate", expiry}, {"name", e}})},
        {SET_MEDIWINCB_AEKCOM_LOCATION, "SET_MEDIWINCB_AEKCOM_LOCATION", [=] { return setMediWinCBAekComLocation(a); },
         Payload::Value, a},
        {SET_MEDIWINCB_INSTALL_STATUS, "SET_MEDIWINCB_INSTALL_STATUS",
         [=] { return setMediWinCBInstallationStatus(a); }, Payload::Value, a},
        {INSTALL_ADSWISS_EZUWEISUNG, "INSTALL_ADSWISS_EZUWEISUNG", [] { return installADSwissEZuweisung(); },
         Payload::None},
        {GET_ADSWISS_ACCESS_TOKEN, "GET_ADSWISS_ACCESS_TOKEN", [=] { return getADSwissAccessToken(a, b, c); },
         Payload::Value, keys({{"profileId", a}, {"hinId", b}, {"authCode", c}})},
        {HANDLE_CUSTOM_URL, "HANDLE_CUSTOM_URL", [] { return handleCustomUrl(customUrl); }, Payload::Value, customUrl},
        {START_ADSWISS_CREDENTIAL_DIALOG, "START_ADSWISS_CREDENTIAL_DIALOG",
         [] { return startAdSwissCredentialDialog(); }, Payload::None},
        {CANCEL_ADSWISS_CREDENTIAL_DIALOG, "CANCEL_ADSWISS_CREDENTIAL_DIALOG",
         [] { return cancelAdSwissCredentialDialog(); }, Payload::None},
        {ACTIVATE_HIN_ID, "ACTIVATE_HIN_ID", [=] { return activateHinId(a); }, Payload::Value, a},
        {REQUEST_SERVICES_CONFIGURATIONS, "REQUEST_SERVICES_CONFIGURATIONS",
         [] { return requestServicesConfigurations(); }, Payload::None},
        {SET_NOTIFICATIONS_ENABLED, "UNKNOWN ACTION", [] { return setNotificationsEnabled(true); }, Payload::Value, true},
        {FIND_LOGIN_CONFIGURATIONS, "FIND_LOGIN_CONFIGURATIONS", [] { return findLoginConfigurations(); }, Payload::None},
        {REQUEST_LOGIN, "REQUEST_LOGIN", [=] { return requestLogin(a, QString()); }, Payload::Value,
         keys({{"name", a}, {"password", QString()}})},
    };
}

// Takes each row through the same steps: position, name by type, type and name of the created
// action, then the payload. EXPECT failures let the loop go on, while a failed ASSERT ends the
// whole test and leaves the later rows unchecked.
TEST(Actions, EveryTypeHasItsNameAndPayload)
{
    const std::vector<Row> table = rows();
    // 58 rows stand for the values 0 to 57. The next test relies on the same limit when it treats
    // 58 as the first unknown value.
    ASSERT_EQ(table.size(), 58u);
    for (size_t index = 0; index < table.size(); ++index) {
        const Row &row = table[index];
        SCOPED_TRACE(row.name);
        // Pins the numeric values. A type inserted in the middle of the enum moves the ones after
        // it, and the test then fails from that row on.
        EXPECT_EQ(int(row.type), int(index));
        EXPECT_EQ(Actions::getTypeString(row.type), QString::fromLatin1(row.name));

        // The action is created once, and the checks on type, name and payload all look at this
        // one object.
        const Actions::Action action = row.create();
        EXPECT_EQ(action.type, row.type);
        EXPECT_EQ(Actions::getTypeString(action), QString::fromLatin1(row.name));

        switch (row.kind) {
        case Payload::None:
            // An action without data carries an invalid QVariant. A variant that holds a null
            // string or an empty map is valid and would fail here.
            EXPECT_FALSE(action.payload.isValid());
            break;
        case Payload::Value:
            // The type is checked apart from the value because QVariant equality may convert
            // between types: a bool true can equal the string "true". Values inside a map do not
            // get this extra check.
            EXPECT_EQ(action.payload.userType(), row.expected.userType());
            EXPECT_EQ(action.payload, row.expected);
            break;
        case Payload::Patient:
            // Must be fatal, since value<T>() on another type returns a default patient and the
            // JSON comparison below would then report a misleading difference.
            ASSERT_EQ(action.payload.userType(), qMetaTypeId<domain::Patient>());
            EXPECT_EQ(fhir::stu3::PatientToJson(action.payload.value<domain::Patient>()).toJson(FhirSerializer::Full),
                      fhir::stu3::PatientToJson(samplePatient()).toJson(FhirSerializer::Full));
            break;
        case Payload::Group:
            ASSERT_EQ(action.payload.userType(), qMetaTypeId<domain::Group>());
            EXPECT_EQ(fhir::stu3::GroupToJson(action.payload.value<domain::Group>()).toJson(FhirSerializer::Full),
                      fhir::stu3::GroupToJson(sampleGroup()).toJson(FhirSerializer::Full));
            break;
        case Payload::Pair: {
            // The pair is checked from the outside in. Its second half is itself a QVariant
            // holding a group, so the type has to be asserted at both levels before the content is
            // unpacked.
            ASSERT_EQ(action.payload.userType(), qMetaTypeId<Actions::PairType>());
            const auto pair = action.payload.value<Actions::PairType>();
            // The row's expected value covers this half only; the group half is compared with a
            // fresh sampleGroup() below.
            EXPECT_EQ(pair.first, row.expected.toString());
            ASSERT_EQ(pair.second.userType(), qMetaTypeId<domain::Group>());
            EXPECT_EQ(fhir::stu3::GroupToJson(pair.second.value<domain::Group>()).toJson(FhirSerializer::Full),
                      fhir::stu3::GroupToJson(sampleGroup()).toJson(FhirSerializer::Full));
            break;
        }
        }
    }
}

TEST(Actions, ValuesOutsideTheVocabularyAreUnknown)
{
    // 58 is one past the last row of the table and -1 lies below the first. The third check uses
    // 99 and goes through the overload that takes a whole action.
    EXPECT_EQ(Actions::getTypeString(static_cast<Actions::Type>(58)), QStringLiteral("UNKNOWN ACTION"));
    EXPECT_EQ(Actions::getTypeString(static_cast<Actions::Type>(-1)), QStringLiteral("UNKNOWN ACTION"));
    EXPECT_EQ(Actions::getTypeString(Actions::Action{static_cast<Actions::Type>(99), {}}),
              QStringLiteral("UNKNOWN ACTION"));
}

TEST(Actions, PairTypeIsKnownByItsName)
{
    // A lookup by name finds the type only if it was registered under exactly this spelling,
    // namespace included. For an unregistered name QMetaType::type() returns UnknownType, which
    // cannot equal the real id.
    EXPECT_EQ(QMetaType::type("Actions::PairType"), qMetaTypeId<Actions::PairType>());
}

TEST(Actions, RegistrationPagesByState)
{
    using State = Actions::CredentialAdditionMyvaccinesState;
    // The position in the list is the numeric value of the state, so "organizationprompt" belongs
    // to 5 and "final" to 6.
    const QStringList pages{"glncodeprompt", "workingscreen", "registrationfailure", "registrationpartialsuccess",
                            "registrationsuccess", "organizationprompt", "final"};
    for (int value = 0; value < pages.size(); ++value)
        EXPECT_EQ(State(static_cast<State::State>(value)).pageName, pages.at(value));

    // 7 is one past the last page and -1 is below the first. Both give a null page name, yet the
    // action still carries a QString, so its payload stays valid, unlike that of an action without
    // data.
    for (int value : {7, -1}) {
        const State state(static_cast<State::State>(value));
        EXPECT_TRUE(state.pageName.isNull()) << value;
        const Actions::Action action = Actions::credentialAdditionMyvaccinesChanged(state);
        EXPECT_EQ(action.payload.userType(), int(QMetaType::QString));
        EXPECT_TRUE(action.payload.toString().isNull());
    }
}

TEST(Actions, EmptyArgumentsKeepThePayloadShape)
{
    const QVariantMap payload = Actions::createProfile(QString(), QString()).payload.toMap();
    // Null arguments do not drop their keys. keys() of a QMap comes back sorted, which is why
    // "gln" has to stand before "name" here.
    EXPECT_EQ(payload.keys(), (QStringList{"gln", "name"}));
    // Needed beside the emptiness check, because toString() on a missing or invalid value would
    // give an empty string as well.
    EXPECT_EQ(payload.value("gln").userType(), int(QMetaType::QString));
    EXPECT_TRUE(payload.value("gln").toString().isEmpty());
    EXPECT_TRUE(payload.value("name").toString().isEmpty());
}

TEST(Actions, OnlyPreviewAndPatientCreatorsLog)
{
    // Must exist before the first creator runs. The returned actions are dropped, since this test
    // looks at the log alone.
    testsupport::LogCapture log;
    Actions::previewItem(QStringLiteral("x"));
    Actions::setPatient(domain::Patient());
    Actions::setInput(QStringLiteral("x"));
    Actions::setUserProfile(domain::Group());

    QStringList lines;
    // Category and text are joined so that one list comparison covers both, together with the
    // order and any additional line from setInput() or setUserProfile().
    for (const auto &message : log.messages())
        lines << message.category + QLatin1Char(' ') + message.text;
    EXPECT_EQ(lines, (QStringList{"ch.orlaxe.vumo.vumoui.actions Create action PREVIEW_ITEM_ID",
                                  "ch.orlaxe.vumo.vumoui.actions Actions::setPatient()"}));
}

} // namespace
