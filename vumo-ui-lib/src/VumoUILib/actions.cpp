/*
 * Turns plain arguments into Action values, each a type with one QVariant payload, and gives types
 * readable names. The builder functions change no state and reject no input; they pack their
 * arguments and go through make(). The payload's shape is a contract with the code that reads the
 * action: a single value usually travels bare, several go into a QVariantMap under fixed string
 * keys, and commands without arguments carry an invalid QVariant. getTypeString() looks names up
 * in a table whose order has to follow the Type enumeration.
 */
#include "VumoUILib/actions.h"

#include <array>

const QLoggingCategory &actionsLogging()
{
    static const QLoggingCategory category("ch.orlaxe.vumo.vumoui.actions");
    return category;
}

namespace Actions {

namespace {

// Sizes the name table, so REQUEST_LOGIN has to stay the last type. A type added after it needs
// this line changed and a name appended. Too many names fail to compile, but a name left out does
// not: the later names move up one place and the last slot becomes null.
constexpr int typeCount = REQUEST_LOGIN + 1;

// Indexed by type; SET_NOTIFICATIONS_ENABLED has no name of its own.
constexpr std::array<const char *, typeCount> typeNames = {
    "SET_INPUT",
    "SET_CARD_NUMBER",
    "PREVIEW_ITEM_ID",
    "SET_ITEM_ID",
    "SET_PATIENT",
    "SET_USER_PROFILE",
    "RESET_LAST_CONTEXT_SETTING",
    "CLEAR_USER",
    "CLEAR_PATIENT",
    "ADD_MATCHING_USER_PROFILE",
    "CREATE_PROFILE",
    "UPDATE_PROFILE_NAME",
    "SET_PROFILE_DEFAULT",
    "DELETE_PROFILE",
    "DELETE_PROFILE_CREDENTIAL",
    "REQUEST_REGISTRATION_STATE",
    "START_REGISTRATION",
    "START_REPAIR",
    "CREDENTIAL_ADDITION_MYVACCINES_STATE_CHANGED",
    "REGISTRATION_STATUS_CHANGED",
    "IMPORT_CREDENTIALS_FROM_FILE",
    "IMPORT_CREDENTIALS_ASK_PASSWORD",
    "IMPORT_CREDENTIALS_FINISHED",
    "IMPORT_CREDENTIALS_START",
    "EXPORT_CREDENTIAL",
    "ZSR_CREDENTIAL_DIALOG_GET_ZSR_FROM_GLN",
    "ZSR_CREDENTIAL_DIALOG_GET_NAME_FROM_ZSR",
    "CLEAR_ZSR_DIALOG",
    "OPEN_DOSSIER",
    "OPEN_DOSSIER_FOR_PATIENT_AS_ORG",
    "SET_PATIENT_FROM_CARD",
    "ADD_ZSR_TO_PROFILE",
    "SET_MYV_ACCESSIBILITY",
    "SET_MYV_ACCESSIBILITY_STATUS_MESSAGE",
    "SET_READER_STATUS",
    "ADD_MATCHING_ITEM_TO_PATIENT",
    "SET_MYV_ORG_IN_PROFILE",
    "GRANT_ACCESS_TO_MYV_ORG",
    "CREATE_DOSSIER_FOR_ORG",
    "SET_OPEN_PATIENT_ON_CARD",
    "CHECK_FOR_UPDATES",
    "SET_OPEN_SEARCHBAR_ON_CARD",
    "SET_WRITE_VEKA_NUMBER_TO_KEYBOARD_ON_CARD",
    "USE_SYSTEM_PROXY",
    "USE_NO_PROXY",
    "ADD_ADSWISS_SECRET_TO_PROFILE",
    "SET_MEDIWINCB_AEKCOM_LOCATION",
    "SET_MEDIWINCB_INSTALL_STATUS",
    "INSTALL_ADSWISS_EZUWEISUNG",
    "GET_ADSWISS_ACCESS_TOKEN",
    "HANDLE_CUSTOM_URL",
    "START_ADSWISS_CREDENTIAL_DIALOG",
    "CANCEL_ADSWISS_CREDENTIAL_DIALOG",
    "ACTIVATE_HIN_ID",
    "REQUEST_SERVICES_CONFIGURATIONS",
    nullptr,
    "FIND_LOGIN_CONFIGURATIONS",
    "REQUEST_LOGIN",
};

// Indexed by State, so the order has to follow that enumeration. The strings become the payload of
// credentialAdditionMyvaccinesChanged(), and a change to one has to be matched where it is read.
constexpr std::array<const char *, CredentialAdditionMyvaccinesState::FINAL + 1> pageNames = {
    "glncodeprompt",
    "workingscreen",
    "registrationfailure",
    "registrationpartialsuccess",
    "registrationsuccess",
    "organizationprompt",
    "final",
};

// The default argument is an invalid QVariant, which lets a reader tell an action without payload
// from one that carries an empty string.
Action make(Type type, QVariant payload = QVariant())
{
    return Action{type, std::move(payload)};
}

// Shared by the three import actions that carry no password, so their keys cannot drift apart.
QVariantMap importPayload(const QString &profileId, const QString &service, const QString &filePath)
{
    return QVariantMap{{QStringLiteral("profileId"), profileId},
                       {QStringLiteral("service"), service},
                       {QStringLiteral("filePath"), filePath}};
}

} // namespace

// The cast to unsigned lets one comparison cover both ends: a state of -1 becomes 4294967295 and
// fails the test just as one past the table does. In that case pageName is not assigned here.
CredentialAdditionMyvaccinesState::CredentialAdditionMyvaccinesState(State state)
{
    const auto index = static_cast<quint32>(state);
    if (index < pageNames.size())
        pageName = QString::fromLatin1(pageNames[index]);
}

// Never fails, which suits log lines: a value outside the table and a slot without a name both
// give UNKNOWN ACTION. Negative values become large through the unsigned cast and fail the size
// test.
QString getTypeString(Type type)
{
    const auto index = static_cast<quint32>(type);
    if (index < typeNames.size() && typeNames[index])
        return QString::fromLatin1(typeNames[index]);
    return QStringLiteral("UNKNOWN ACTION");
}

QString getTypeString(const Action &action)
{
    return getTypeString(action.type);
}

Action setInput(const QString &input) { return make(SET_INPUT, input); }
Action setCardNumber(const QString &cardNumber) { return make(SET_CARD_NUMBER, cardNumber); }

// The log line names the action but leaves out the id.
Action previewItem(const QString &id)
{
    qCDebug(actionsLogging) << "Create action PREVIEW_ITEM_ID";
    return make(PREVIEW_ITEM_ID, id);
}

Action setItem(const QString &id) { return make(SET_ITEM_ID, id); }

// The patient is stored as its own C++ type rather than as text or a map, so a reader gets it back
// with value<domain::Patient>(). The log line holds no patient data.
Action setPatient(const domain::Patient &patient)
{
    qCDebug(actionsLogging) << "Actions::setPatient()";
    return make(SET_PATIENT, QVariant::fromValue(patient));
}

Action setUserProfile(const domain::Group &group) { return make(SET_USER_PROFILE, QVariant::fromValue(group)); }
Action resetLastContextSetting() { return make(RESET_LAST_CONTEXT_SETTING); }
Action clearUser() { return make(CLEAR_USER); }
Action clearPatient() { return make(CLEAR_PATIENT); }

// The group goes into a QVariant of its own before the pair is wrapped, so a reader unwraps twice:
// first the pair, then the group inside it.
Action addMatchingUserProfile(const QString &key, const domain::Group &group)
{
    const PairType pair(key, QVariant::fromValue(group));
    return make(ADD_MATCHING_USER_PROFILE, QVariant::fromValue(pair));
}

// The keys are plain strings that the compiler does not check against the reading side. A reader
// that asks the map for a misspelt key gets an invalid QVariant, which turns into an empty string,
// so a renamed key has to be changed in both places.
Action createProfile(const QString &gln, const QString &name)
{
    return make(CREATE_PROFILE, QVariantMap{{QStringLiteral("gln"), gln}, {QStringLiteral("name"), name}});
}

Action updateProfileName(const QString &id, const QString &name)
{
    return make(UPDATE_PROFILE_NAME, QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
}

Action setProfileDefault(const QString &id) { return make(SET_PROFILE_DEFAULT, id); }
Action deleteProfileById(const QString &id) { return make(DELETE_PROFILE, id); }

// startRepair() and exportCredential() use the same two keys; the action type alone tells the
// three apart.
Action deleteProfileCredential(const QString &profileId, const QString &credentialId)
{
    return make(DELETE_PROFILE_CREDENTIAL,
                QVariantMap{{QStringLiteral("profileId"), profileId}, {QStringLiteral("credentialId"), credentialId}});
}

Action requestRegistrationState(const QString &service, const QString &id)
{
    return make(REQUEST_REGISTRATION_STATE, QVariantMap{{QStringLiteral("service"), service}, {QStringLiteral("id"), id}});
}

// Four strings in a row: the compiler does not notice two swapped arguments, so check the order at
// each call.
Action startRegistration(const QString &profileId, const QString &service, const QString &id, const QString &code)
{
    return make(START_REGISTRATION, QVariantMap{{QStringLiteral("profileId"), profileId},
                                                {QStringLiteral("service"), service},
                                                {QStringLiteral("id"), id},
                                                {QStringLiteral("code"), code}});
}

Action startRepair(const QString &profileId, const QString &credentialId)
{
    return make(START_REPAIR,
                QVariantMap{{QStringLiteral("profileId"), profileId}, {QStringLiteral("credentialId"), credentialId}});
}

// Sends the page name and not the number of the state, so a reader compares strings such as
// workingscreen or final.
Action credentialAdditionMyvaccinesChanged(CredentialAdditionMyvaccinesState state)
{
    return make(CREDENTIAL_ADDITION_MYVACCINES_STATE_CHANGED, QVariant(state.pageName));
}

// The caller's map becomes the payload as it is, so its keys are set by the caller and not here.
Action registrationStatusChanged(const QVariantMap &status) { return make(REGISTRATION_STATUS_CHANGED, status); }

// Builds its own map instead of using importPayload() because of the extra password. The key is
// present even when the password is empty, so a reader has to test the value and not the key.
Action importCredentials(const QString &profileId, const QString &service, const QString &filePath, const QString &password)
{
    return make(IMPORT_CREDENTIALS_FROM_FILE, QVariantMap{{QStringLiteral("profileId"), profileId},
                                                          {QStringLiteral("service"), service},
                                                          {QStringLiteral("filePath"), filePath},
                                                          {QStringLiteral("password"), password}});
}

// This action and the two after it carry the same profileId, service and filePath, so a reader can
// handle their payloads alike and goes by the type for the stage.
Action importCredentialsAskPassword(const QString &profileId, const QString &service, const QString &filePath)
{
    return make(IMPORT_CREDENTIALS_ASK_PASSWORD, importPayload(profileId, service, filePath));
}

Action importCredentialsFinished(const QString &profileId, const QString &service, const QString &filePath)
{
    return make(IMPORT_CREDENTIALS_FINISHED, importPayload(profileId, service, filePath));
}

Action importCredentialsStart(const QString &profileId, const QString &service, const QString &filePath)
{
    return make(IMPORT_CREDENTIALS_START, importPayload(profileId, service, filePath));
}

Action exportCredential(const QString &profileId, const QString &credentialId)
{
    return make(EXPORT_CREDENTIAL,
                QVariantMap{{QStringLiteral("profileId"), profileId}, {QStringLiteral("credentialId"), credentialId}});
}

Action zsrCredentialDialogGetZsrFromGln(const QString &gln) { return make(ZSR_CREDENTIAL_DIALOG_GET_ZSR_FROM_GLN, gln); }
Action zsrCredentialDialogGetNameFromZsr(const QString &zsr) { return make(ZSR_CREDENTIAL_DIALOG_GET_NAME_FROM_ZSR, zsr); }
Action clearZsrDialog() { return make(CLEAR_ZSR_DIALOG); }
Action openDossier() { return make(OPEN_DOSSIER); }

// The payload names the organization and a GLN but no patient, although the type's name speaks of
// one.
Action openDossierAsOrg(const QString &gln, const QString &organization)
{
    return make(OPEN_DOSSIER_FOR_PATIENT_AS_ORG,
                QVariantMap{{QStringLiteral("gln"), gln}, {QStringLiteral("organization"), organization}});
}

Action setPatientFromCard() { return make(SET_PATIENT_FROM_CARD); }

Action addZsrToProfile(const QString &profileId, const QString &zsr, const QString &name)
{
    return make(ADD_ZSR_TO_PROFILE, QVariantMap{{QStringLiteral("profileId"), profileId},
                                                {QStringLiteral("zsr"), zsr},
                                                {QStringLiteral("name"), name}});
}

// Here a single flag sits in a map under accessible, unlike the bare bool of
// setOpenPatientOnCard(). A reader needs toMap() first; toBool() on the payload itself would give
// false.
Action setMyvAccessible(bool accessible)
{
    return make(SET_MYV_ACCESSIBILITY, QVariantMap{{QStringLiteral("accessible"), accessible}});
}

Action setMyvAccessibleStatusMessage(const QString &message)
{
    return make(SET_MYV_ACCESSIBILITY_STATUS_MESSAGE, QVariantMap{{QStringLiteral("message"), message}});
}

// The three texts are passed on unchecked, and the key type is a plain string that has nothing to
// do with the action's own type.
Action setReaderStatus(const QString &status, const QString &type, const QString &message)
{
    return make(SET_READER_STATUS, QVariantMap{{QStringLiteral("status"), status},
                                               {QStringLiteral("type"), type},
                                               {QStringLiteral("message"), message}});
}

Action addMatchingItemToPatient(const QString &id) { return make(ADD_MATCHING_ITEM_TO_PATIENT, id); }

// All five arguments are strings, so a swapped pair compiles; the keys repeat the parameter names
// to make a mistake easier to spot.
Action setMyvOrgInProfile(const QString &profileId, const QString &credentialId, const QString &gln,
                          const QString &myvOrganizationId, const QString &myvOrganizationName)
{
    return make(SET_MYV_ORG_IN_PROFILE, QVariantMap{{QStringLiteral("profileId"), profileId},
                                                    {QStringLiteral("credentialId"), credentialId},
                                                    {QStringLiteral("gln"), gln},
                                                    {QStringLiteral("myvOrganizationId"), myvOrganizationId},
                                                    {QStringLiteral("myvOrganizationName"), myvOrganizationName}});
}

Action grantAccessToMyvOrg(const QString &patientId, const QString &myvOrgId)
{
    return make(GRANT_ACCESS_TO_MYV_ORG,
                QVariantMap{{QStringLiteral("patientId"), patientId}, {QStringLiteral("myvOrgId"), myvOrgId}});
}

// Birth date and gender travel as the text the caller gives, without a check or conversion here,
// so the caller has to supply the format that the receiver expects. The ten arguments are all
// strings, and their order is not protected by the compiler.
Action createDossierForOrg(const QString &orgId, const QString &firstName, const QString &lastName,
                           const QString &birthDate, const QString &gender, const QString &cardNumber,
                           const QString &ahvNumber, const QString &address, const QString &zipCode,
                           const QString &city)
{
    return make(CREATE_DOSSIER_FOR_ORG, QVariantMap{{QStringLiteral("orgId"), orgId},
                                                    {QStringLiteral("firstName"), firstName},
                                                    {QStringLiteral("lastName"), lastName},
                                                    {QStringLiteral("birthDate"), birthDate},
                                                    {QStringLiteral("gender"), gender},
                                                    {QStringLiteral("cardNumber"), cardNumber},
                                                    {QStringLiteral("ahvNumber"), ahvNumber},
                                                    {QStringLiteral("address"), address},
                                                    {QStringLiteral("zipCode"), zipCode},
                                                    {QStringLiteral("city"), city}});
}

// The payload is the bool itself, read with toBool(). The other on-card switches and
// setNotificationsEnabled() do the same.
Action setOpenPatientOnCard(bool enabled) { return make(SET_OPEN_PATIENT_ON_CARD, enabled); }
Action checkForUpdates() { return make(CHECK_FOR_UPDATES); }
Action setOpenSearchBarOnCard(bool enabled) { return make(SET_OPEN_SEARCHBAR_ON_CARD, enabled); }
Action setWriteVekaNumberToKeyboardOnCard(bool enabled) { return make(SET_WRITE_VEKA_NUMBER_TO_KEYBOARD_ON_CARD, enabled); }
Action useSystemProxy() { return make(USE_SYSTEM_PROXY); }
Action useNoProxy() { return make(USE_NO_PROXY); }

// The expiration date stays a QDateTime inside the map and keeps its time zone information; a
// reader takes it out with toDateTime(), while the other values are strings.
Action addAdswissSecretToProfile(const QString &profileId, const QString &token, const QString &gln,
                                 const QString &hinId, const QDateTime &expirationDate, const QString &name)
{
    return make(ADD_ADSWISS_SECRET_TO_PROFILE, QVariantMap{{QStringLiteral("profileId"), profileId},
                                                           {QStringLiteral("token"), token},
                                                           {QStringLiteral("gln"), gln},
                                                           {QStringLiteral("hinId"), hinId},
                                                           {QStringLiteral("expirationDate"), expirationDate},
                                                           {QStringLiteral("name"), name}});
}

Action setMediWinCBAekComLocation(const QString &location) { return make(SET_MEDIWINCB_AEKCOM_LOCATION, location); }
Action setMediWinCBInstallationStatus(const QString &status) { return make(SET_MEDIWINCB_INSTALL_STATUS, status); }
Action installADSwissEZuweisung() { return make(INSTALL_ADSWISS_EZUWEISUNG); }

Action getADSwissAccessToken(const QString &profileId, const QString &hinId, const QString &authCode,
                             const QString &codeVerifier)
{
    QVariantMap payload{{QStringLiteral("profileId"), profileId},
                        {QStringLiteral("hinId"), hinId},
                        {QStringLiteral("authCode"), authCode}};
    // The key is added only when there is a verifier, so a reader can use contains() to tell the
    // two cases apart. With an empty verifier the map has three entries, otherwise four.
    if (!codeVerifier.isEmpty())
        payload.insert(QStringLiteral("codeVerifier"), codeVerifier);
    return make(GET_ADSWISS_ACCESS_TOKEN, payload);
}

// Stored as a QUrl and not as text, so a reader uses toUrl() and needs no second parse.
Action handleCustomUrl(const QUrl &url) { return make(HANDLE_CUSTOM_URL, url); }
Action startAdSwissCredentialDialog() { return make(START_ADSWISS_CREDENTIAL_DIALOG); }
Action cancelAdSwissCredentialDialog() { return make(CANCEL_ADSWISS_CREDENTIAL_DIALOG); }
Action activateHinId(const QString &hinId) { return make(ACTIVATE_HIN_ID, hinId); }
Action requestServicesConfigurations() { return make(REQUEST_SERVICES_CONFIGURATIONS); }
// Shows up as UNKNOWN ACTION in getTypeString(), since its slot in the name table is null.
Action setNotificationsEnabled(bool enabled) { return make(SET_NOTIFICATIONS_ENABLED, enabled); }
Action findLoginConfigurations() { return make(FIND_LOGIN_CONFIGURATIONS); }

// Both strings are taken by value and moved into the map's entries, so they must not be used after
// that statement. The payload holds the password as given; for a log line use getTypeString(),
// which gives the type alone.
Action requestLogin(QString name, QString password)
{
    return make(REQUEST_LOGIN, QVariantMap{{QStringLiteral("name"), std::move(name)},
                                           {QStringLiteral("password"), std::move(password)}});
}

} // namespace Actions
