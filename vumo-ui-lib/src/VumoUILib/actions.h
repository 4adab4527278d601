/*
 * Pairs a numeric type with a loosely typed payload, so that one dispatch entry can carry requests
 * as different as typed text and a whole patient record. The compiler checks the arguments of a
 * creator function but not what a receiver later reads out of the QVariant, so the type value
 * alone tells a receiver how to read the payload. An action is a plain value without a link to its
 * sender: it can be copied, kept and passed through a signal, as the composition root does for
 * clicked notification buttons.
 */
#pragma once

// The action vocabulary: every change of the library's shared state is one of
// these values, built by its creator and handed to ApplicationStore::dispatch.

#include <fhir/stu3/group.h>
#include <fhir/stu3/patient.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

// Returned by reference because a QLoggingCategory cannot be copied; the result goes straight into
// the qCDebug family of macros.
const QLoggingCategory &actionsLogging();

namespace Actions {

// The numbers are written out, so a new entry in the middle does not shift the others. The last
// one in use is 57, which makes 58 the next free number. The fixed qint32 base lets a variable of
// this type hold any 32-bit number, so a cast can produce a value that has no name here.
enum Type : qint32 {
    SET_INPUT = 0,
    SET_CARD_NUMBER = 1,
    PREVIEW_ITEM_ID = 2,
    SET_ITEM_ID = 3,
    SET_PATIENT = 4,
    SET_USER_PROFILE = 5,
    RESET_LAST_CONTEXT_SETTING = 6,
    CLEAR_USER = 7,
    CLEAR_PATIENT = 8,
    ADD_MATCHING_USER_PROFILE = 9,
    CREATE_PROFILE = 10,
    UPDATE_PROFILE_NAME = 11,
    SET_PROFILE_DEFAULT = 12,
    DELETE_PROFILE = 13,
    DELETE_PROFILE_CREDENTIAL = 14,
    REQUEST_REGISTRATION_STATE = 15,
    START_REGISTRATION = 16,
    START_REPAIR = 17,
    CREDENTIAL_ADDITION_MYVACCINES_STATE_CHANGED = 18,
    REGISTRATION_STATUS_CHANGED = 19,
    IMPORT_CREDENTIALS_FROM_FILE = 20,
    IMPORT_CREDENTIALS_ASK_PASSWORD = 21,
    IMPORT_CREDENTIALS_FINISHED = 22,
    IMPORT_CREDENTIALS_START = 23,
    EXPORT_CREDENTIAL = 24,
    ZSR_CREDENTIAL_DIALOG_GET_ZSR_FROM_GLN = 25,
    ZSR_CREDENTIAL_DIALOG_GET_NAME_FROM_ZSR = 26,
    CLEAR_ZSR_DIALOG = 27,
    OPEN_DOSSIER = 28,
    OPEN_DOSSIER_FOR_PATIENT_AS_ORG = 29,
    SET_PATIENT_FROM_CARD = 30,
    ADD_ZSR_TO_PROFILE = 31,
    SET_MYV_ACCESSIBILITY = 32,
    SET_MYV_ACCESSIBILITY_STATUS_MESSAGE = 33,
    SET_READER_STATUS = 34,
    ADD_MATCHING_ITEM_TO_PATIENT = 35,
    SET_MYV_ORG_IN_PROFILE = 36,
    GRANT_ACCESS_TO_MYV_ORG = 37,
    CREATE_DOSSIER_FOR_ORG = 38,
    SET_OPEN_PATIENT_ON_CARD = 39,
    CHECK_FOR_UPDATES = 40,
    SET_OPEN_SEARCHBAR_ON_CARD = 41,
    SET_WRITE_VEKA_NUMBER_TO_KEYBOARD_ON_CARD = 42,
    USE_SYSTEM_PROXY = 43,
    USE_NO_PROXY = 44,
    ADD_ADSWISS_SECRET_TO_PROFILE = 45,
    SET_MEDIWINCB_AEKCOM_LOCATION = 46,
    SET_MEDIWINCB_INSTALL_STATUS = 47,
    INSTALL_ADSWISS_EZUWEISUNG = 48,
    GET_ADSWISS_ACCESS_TOKEN = 49,
    HANDLE_CUSTOM_URL = 50,
    START_ADSWISS_CREDENTIAL_DIALOG = 51,
    CANCEL_ADSWISS_CREDENTIAL_DIALOG = 52,
    ACTIVATE_HIN_ID = 53,
    REQUEST_SERVICES_CONFIGURATIONS = 54,
    SET_NOTIFICATIONS_ENABLED = 55,
    FIND_LOGIN_CONFIGURATIONS = 56,
    REQUEST_LOGIN = 57
};

// Payload of ADD_MATCHING_USER_PROFILE: the item id and a QVariant holding the group.
using PairType = QPair<QString, QVariant>;

// A type and its payload: nothing, a QString, a bool, a QUrl, a QVariantMap,
// or a domain::Patient, domain::Group or PairType. Copies share the payload.
struct Action
{
    // A default-constructed Action is a SET_INPUT with an invalid payload, not a neutral "nothing"
    // value. Set the type explicitly before dispatching one built by hand.
    Type type = SET_INPUT;
    QVariant payload;
};

// A page of the tray's vaccination-record registration dialog.
class CredentialAdditionMyvaccinesState
{
public:
    // The number identifies a page and says nothing reliable about its place in the dialog: the
    // results hold 2 to 4 and another prompt follows as 5. Compare by name, not with less or
    // greater.
    enum State : qint32 {
        GLN_CODE_PROMPT = 0,
        WORKING_SCREEN = 1,
        REGISTRATION_FAILURE = 2,
        REGISTRATION_PARTIAL_SUCCESS = 3,
        REGISTRATION_SUCCESS = 4,
        ORGANIZATION_PROMPT = 5,
        FINAL = 6
    };

    // A value outside the enumeration leaves pageName null.
    explicit CredentialAdditionMyvaccinesState(State state);

    // The only thing the object keeps: the State given to the constructor cannot be asked for
    // afterwards.
    QString pageName;
};

// The type's name; "UNKNOWN ACTION" for SET_NOTIFICATIONS_ENABLED and for
// every value outside the vocabulary.
QString getTypeString(Type type);
QString getTypeString(const Action &action);

// A creator returns a value and is given no store, so its result has to be passed to dispatch to
// take part in a change.
Action setInput(const QString &input);
Action setCardNumber(const QString &cardNumber);
Action previewItem(const QString &id);
Action setItem(const QString &id);
Action setPatient(const domain::Patient &patient);
Action setUserProfile(const domain::Group &group);
Action resetLastContextSetting();
Action clearUser();
Action clearPatient();
Action addMatchingUserProfile(const QString &key, const domain::Group &group);
Action createProfile(const QString &gln, const QString &name);
Action updateProfileName(const QString &id, const QString &name);
Action setProfileDefault(const QString &id);
Action deleteProfileById(const QString &id);
Action deleteProfileCredential(const QString &profileId, const QString &credentialId);
Action requestRegistrationState(const QString &service, const QString &id);
// Neighbouring parameters of the same type can be swapped without a compiler message. Here the
// profile id comes first, whereas requestRegistrationState starts with the service.
Action startRegistration(const QString &profileId, const QString &service, const QString &id, const QString &code);
Action startRepair(const QString &profileId, const QString &credentialId);
// The state's constructor is explicit, so a bare enumerator is not accepted: wrap it, as in
// CredentialAdditionMyvaccinesState(CredentialAdditionMyvaccinesState::FINAL).
Action credentialAdditionMyvaccinesChanged(CredentialAdditionMyvaccinesState state);
Action registrationStatusChanged(const QVariantMap &status);
// The only one of the four import creators that takes a password; the other three name just the
// profile, the service and the file.
Action importCredentials(const QString &profileId, const QString &service, const QString &filePath, const QString &password);
Action importCredentialsAskPassword(const QString &profileId, const QString &service, const QString &filePath);
Action importCredentialsFinished(const QString &profileId, const QString &service, const QString &filePath);
Action importCredentialsStart(const QString &profileId, const QString &service, const QString &filePath);
Action exportCredential(const QString &profileId, const QString &credentialId);
Action zsrCredentialDialogGetZsrFromGln(const QString &gln);
Action zsrCredentialDialogGetNameFromZsr(const QString &zsr);
Action clearZsrDialog();
Action openDossier();
Action openDossierAsOrg(const QString &gln, const QString &organization);
Action setPatientFromCard();
Action addZsrToProfile(const QString &profileId, const QString &zsr, const QString &name);
Action setMyvAccessible(bool accessible);
Action setMyvAccessibleStatusMessage(const QString &message);
Action setReaderStatus(const QString &status, const QString &type, const QString &message);
Action addMatchingItemToPatient(const QString &id);
Action setMyvOrgInProfile(const QString &profileId, const QString &credentialId, const QString &gln,
                          const QString &myvOrganizationId, const QString &myvOrganizationName);
Action grantAccessToMyvOrg(const QString &patientId, const QString &myvOrgId);
// Ten strings in a row, the birth date and the gender among them: the types check neither their
// order nor their format, so compare a call with this list argument by argument.
Action createDossierForOrg(const QString &orgId, const QString &firstName, const QString &lastName,
                           const QString &birthDate, const QString &gender, const QString &cardNumber,
                           const QString &ahvNumber, const QString &address, const QString &zipCode,
                           const QString &city);
Action setOpenPatientOnCard(bool enabled);
Action checkForUpdates();
Action setOpenSearchBarOnCard(bool enabled);
Action setWriteVekaNumberToKeyboardOnCard(bool enabled);
Action useSystemProxy();
Action useNoProxy();
Action addAdswissSecretToProfile(const QString &profileId, const QString &token, const QString &gln,
                                 const QString &hinId, const QDateTime &expirationDate, const QString &name);
Action setMediWinCBAekComLocation(const QString &location);
Action setMediWinCBInstallationStatus(const QString &status);
Action installADSwissEZuweisung();
// With a PKCE verifier, the payload holds it as "codeVerifier" as well.
Action getADSwissAccessToken(const QString &profileId, const QString &hinId, const QString &authCode,
                             const QString &codeVerifier = QString());
Action handleCustomUrl(const QUrl &url);
Action startAdSwissCredentialDialog();
Action cancelAdSwissCredentialDialog();
Action activateHinId(const QString &hinId);
Action requestServicesConfigurations();
// getTypeString has no name of its own for this type, so "UNKNOWN ACTION" in a log can stand for a
// valid action.
Action setNotificationsEnabled(bool enabled);
Action findLoginConfigurations();
Action requestLogin(QString name, QString password);

} // namespace Actions

// Lets a QVariant hold a PairType. The macro has to stand outside the namespace, and it needs the
// alias: written out, the comma in QPair<QString, QVariant> would split the macro's argument in
// two.
Q_DECLARE_METATYPE(Actions::PairType)
