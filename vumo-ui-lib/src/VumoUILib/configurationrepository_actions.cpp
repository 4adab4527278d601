// The store's actions as side effects on the configuration, and the search
// over profile names.
#include "configurationrepository.h"

#include <VumoUILib/buildconstants.h>

namespace {

// Reads one field of an action's payload as text. QVariantMap::value() gives an invalid QVariant
// for a missing key and toString() turns that into an empty string, so callers can't tell an
// absent field from an empty one.
QString entry(const QVariantMap &payload, const char *key)
{
    return payload.value(QLatin1String(key)).toString();
}

} // namespace

// Does nothing without a store, so the handlers below can report through it unconditionally.
void ConfigurationRepository::dispatch(const Actions::Action &action) const
{
    if (m_store)
        m_store->dispatch(action);
}

// Picks the side effect for an action by its type. Payloads come in two shapes: a single value,
// read straight from action.payload, and a map of named fields, read with entry(). A new case must
// use the shape its action carries, because the wrong one yields empty strings instead of an
// error.
void ConfigurationRepository::notify(const Actions::Action &action)
{
    // Captures the action by reference, which is sound because the lambda is only called inside
    // this function and never stored.
    const auto handle = [&action] {
        qCDebug(configurationRepositoryLogging) << "Handle" << Actions::getTypeString(action);
    };
    // Converted once for all cases. For an action whose payload is a plain string or bool this is
    // an empty map, which is harmless because those cases read action.payload instead.
    const QVariantMap payload = action.payload.toMap();

    switch (action.type) {
    // The one handled action that writes no "Handle" line to the log.
    case Actions::SET_INPUT:
        onSetInput(action.payload.toString());
        break;
    case Actions::SET_ITEM_ID:
        handle();
        onSetItemById(action.payload.toString());
        break;
    case Actions::CREATE_PROFILE:
        handle();
        createProfile(entry(payload, "name"));
        break;
    case Actions::UPDATE_PROFILE_NAME:
        handle();
        // Refuses an id that names no profile rather than making one.
        setProfileName(entry(payload, "id"), entry(payload, "name"));
        break;
    case Actions::SET_PROFILE_DEFAULT:
        handle();
        setDefaultProfile(action.payload.toString());
        break;
    case Actions::DELETE_PROFILE:
        handle();
        removeProfile(action.payload.toString(), true);
        break;
    case Actions::DELETE_PROFILE_CREDENTIAL:
        handle();
        removeProfileCredential(entry(payload, "profileId"), entry(payload, "credentialId"));
        break;
    case Actions::REQUEST_REGISTRATION_STATE:
        handle();
        requestRegistrationState(entry(payload, "id"), entry(payload, "service"));
        break;
    case Actions::START_REGISTRATION:
        handle();
        startRegistration(payload);
        break;
    case Actions::START_REPAIR:
        handle();
        startRepair(payload);
        break;
    case Actions::IMPORT_CREDENTIALS_FROM_FILE:
        handle();
        importCredentialsFromFile(entry(payload, "profileId"), entry(payload, "service"), entry(payload, "filePath"),
                                  entry(payload, "password"));
        break;
    case Actions::IMPORT_CREDENTIALS_START:
        handle();
        startImportCredentials(entry(payload, "profileId"), entry(payload, "service"), entry(payload, "filePath"));
        break;
    case Actions::EXPORT_CREDENTIAL:
        handle();
        exportCredential(entry(payload, "profileId"), entry(payload, "credentialId"));
        break;
    case Actions::ADD_ZSR_TO_PROFILE:
        handle();
        addZsrToProfile(entry(payload, "profileId"), entry(payload, "zsr"), entry(payload, "name"));
        break;
    case Actions::SET_MYV_ORG_IN_PROFILE:
        handle();
        setMyvOrgInProfile(entry(payload, "profileId"), entry(payload, "credentialId"),
                           entry(payload, "myvOrganizationId"), entry(payload, "myvOrganizationName"),
                           entry(payload, "gln"));
        break;
    // For this and the next two switches the payload itself is the flag; a payload without a value
    // reads as false.
    case Actions::SET_OPEN_PATIENT_ON_CARD:
        handle();
        setOpenPatientOnCard(action.payload.toBool());
        break;
    case Actions::SET_OPEN_SEARCHBAR_ON_CARD:
        handle();
        setOpenSearchBarOnCard(action.payload.toBool());
        break;
    case Actions::SET_WRITE_VEKA_NUMBER_TO_KEYBOARD_ON_CARD:
        handle();
        setWriteVekaNumberToKeyboardOnCard(action.payload.toBool());
        break;
    // Both proxy actions end in setProxyType(); the choice lies in the action type, so no payload
    // is read.
    case Actions::USE_SYSTEM_PROXY:
        handle();
        setProxyType(SystemProxy);
        break;
    case Actions::USE_NO_PROXY:
        handle();
        setProxyType(NoProxy);
        break;
    case Actions::ADD_ADSWISS_SECRET_TO_PROFILE:
        handle();
        // The expiry is taken from the map directly, since entry() would flatten it to text. If it
        // is absent, the credential gets an invalid QDateTime.
        addAdSwissSecretToProfile(entry(payload, "profileId"), entry(payload, "token"), entry(payload, "gln"),
                                  entry(payload, "hinId"), payload.value(QStringLiteral("expirationDate")).toDateTime(),
                                  entry(payload, "name"));
        break;
    case Actions::SET_MEDIWINCB_AEKCOM_LOCATION:
        handle();
        sendMediWinCBConfiguration(action.payload.toString());
        break;
    case Actions::INSTALL_ADSWISS_EZUWEISUNG:
        handle();
        installADSwissEZuweisung();
        break;
    case Actions::GET_ADSWISS_ACCESS_TOKEN:
        qCDebug(applicationStoreLogging) << "Handle" << Actions::getTypeString(action);
        getADSwissAccessToken(entry(payload, "profileId"), entry(payload, "hinId"), entry(payload, "authCode"),
                              entry(payload, "codeVerifier"));
        break;
    case Actions::START_ADSWISS_CREDENTIAL_DIALOG:
        handle();
        startAdSwissCredentialDialog();
        break;
    case Actions::CANCEL_ADSWISS_CREDENTIAL_DIALOG:
        handle();
        // Stops the timer and leaves m_credentialAdditionADSwiss alone, so a lookup that is
        // already running still emits its result.
        m_adSwissTaskTimer.stop();
        break;
    case Actions::ACTIVATE_HIN_ID:
        handle();
        activateHinId(action.payload.toString());
        break;
    case Actions::REQUEST_SERVICES_CONFIGURATIONS:
        handle();
        requestServicesConfigurations();
        break;
    default:
        // The store's own actions and those of other listeners.
        break;
    }
}

// Searches the profile names for the typed text and dispatches one action per hit, so a single
// input may add several matches. The text may stand anywhere in the name, in any case: "mei" finds
// both "Meier" and "Obermeier".
void ConfigurationRepository::onSetInput(const QString &input) const
{
    // An empty string is found at position 0 of any name, so without this check clearing the input
    // would report all profiles as matches.
    if (input.isEmpty() || !m_store)
        return;
    // The iterator is held across dispatch(), so nothing reached from that call may add or remove
    // profiles.
    for (auto it = profiles.constBegin(); it != profiles.constEnd(); ++it) {
        if (it->name.indexOf(input, 0, Qt::CaseInsensitive) == -1)
            continue;
        dispatch(Actions::addMatchingUserProfile(it.key(), getProfileGroupById(it.key())));
        qCDebug(configurationRepositoryLogging) << "Found matching user..." << it->name;
    }
}

// Resolves a chosen item to its profile and hands the profile's group to the store. An id that is
// not a profile is an expected case, logged at debug level and otherwise ignored.
void ConfigurationRepository::onSetItemById(const QString &id) const
{
    if (!profiles.contains(id) || !m_store) {
        qCDebug(configurationRepositoryLogging) << "Item is not a profile.";
        return;
    }
    dispatch(Actions::setUserProfile(getProfileGroupById(id)));
}

// Unpacks the payload for startMyvRegistration(). The field called "id" is passed on as the GLN;
// the target profile comes from "profileId".
void ConfigurationRepository::startRegistration(const QVariantMap &payload)
{
    if (entry(payload, "service") != VumoUILib::buildconstants::myvServiceKey()) {
        qCWarning(configurationRepositoryLogging) << "Cannot start registration for unknown service.";
        return;
    }
    startMyvRegistration(entry(payload, "id"), entry(payload, "code"), entry(payload, "profileId"));
}

// Looks the credential up from the two ids in the payload and repairs that stored one, so the
// caller never supplies credential data itself.
void ConfigurationRepository::startRepair(const QVariantMap &payload)
{
    const QString profileId = entry(payload, "profileId");
    const QString credentialId = entry(payload, "credentialId");
    // Filled in by findProfileCredential(); its content counts only when that call returns true.
    Credential credential;
    if (!findProfileCredential(profileId, credentialId, credential)) {
        qCWarning(configurationRepositoryLogging).noquote()
            << QStringLiteral("could not find credential associated with profileId %1 and credentialId %2. "
                              "Aborting starting of repair.")
                   .arg(profileId, credentialId);
        // The warning above reaches just the log. This status tells the dialog, and "finished"
        // together with "error" marks the attempt as over, since no task was created that could
        // report an end later.
        dispatchRegistrationStatus(
            {{QStringLiteral("error"), true},
             {QStringLiteral("success"), false},
             {QStringLiteral("finished"), true},
             {QStringLiteral("message"),
              tr("The credential appears to be missing. Please try re-adding the credential instead.")}});
        return;
    }
    // The service is read from the stored credential, not from the payload, so it describes what
    // would really be repaired.
    if (credential.service() != VumoUILib::buildconstants::myvServiceKey()) {
        qCWarning(configurationRepositoryLogging).noquote()
            << QStringLiteral("Cannot start repair of unknown service %1").arg(credential.service());
        return;
    }
    startMyvRepair(profileId, credential);
}
