/*
 * Takes actions, turns them into changes of the shared search context and announces the changes
 * with signals. An action enters through dispatch, runs through reduce when its type has a body,
 * and then goes to the registered listeners, so listeners find the state already changed. The map
 * of matching items owns its raw pointers; an item that leaves it is parked in droppedItems and
 * freed once no announcement is running. The list contextSettings records which of user and
 * patient was set, and in what order; the rebuild of the matching items and the reset of the last
 * choice both depend on it.
 */
#include "VumoUILib/applicationstore.h"

#include "VumoUILib/actionlistener.h"
#include "VumoUILib/buildconstants.h"
#include "VumoUILib/configurationrepository.h"
#include "VumoUILib/settingservice.h"

#include <fhir/stu3/serialization/grouptojson.h>
#include <fhir/stu3/serialization/patienttojson.h>
#include <fhir/stu3/util/identifier.h>

#include <QDebug>
#include <VumoUILib/util/personallog.h>

const QLoggingCategory &applicationStoreLogging()
{
    static const QLoggingCategory category("ch.orlaxe.vumo.vumoui.applicationStore");
    return category;
}

namespace domain {

// Equality in this namespace means identity, not content: two patients with id "7" and different
// names are equal. List searches such as the one in updatePatientDetails rely on that; code that
// needs to know whether content changed compares the JSON forms instead.
bool operator==(const Coverage &left, const Coverage &right)
{
    return left.id() == right.id();
}

bool operator==(const ImmunizationRecommendation &left, const ImmunizationRecommendation &right)
{
    return left.id() == right.id();
}

bool operator==(const Patient &left, const Patient &right)
{
    return left.id() == right.id();
}

bool operator==(const Resource &left, const Resource &right)
{
    return left.id() == right.id();
}

// The consent's own id plays no part: a second consent for the same patient and actor counts as
// the same entry even when its id differs.
bool operator==(const Consent &left, const Consent &right)
{
    return left.patient().identifier() == right.patient().identifier()
        && left.actor().reference().identifier() == right.actor().reference().identifier();
}

} // namespace domain

namespace {

// The account log-in lookup is written under the configuration repository's
// category, where the rest of the log-in trace goes.
const QLoggingCategory &loginLookupLogging()
{
    static const QLoggingCategory category("ch.orlaxe.vumo.vumoui.configurationrepository");
    return category;
}

// Must list each type that has a case in reduce or in reduceServiceAction. A type missing here is
// logged as ignored and its body does not run, although the listeners still receive the action.
bool hasReducerBody(quint32 type)
{
    switch (type) {
    // Search context.
    case Actions::SET_INPUT:
    case Actions::SET_CARD_NUMBER:
    case Actions::PREVIEW_ITEM_ID:
    case Actions::SET_ITEM_ID:
    case Actions::SET_PATIENT:
    case Actions::SET_USER_PROFILE:
    case Actions::RESET_LAST_CONTEXT_SETTING:
    case Actions::CLEAR_USER:
    case Actions::CLEAR_PATIENT:
    case Actions::ADD_MATCHING_USER_PROFILE:
    case Actions::SET_PATIENT_FROM_CARD:
    case Actions::ADD_MATCHING_ITEM_TO_PATIENT:
    case Actions::SET_NOTIFICATIONS_ENABLED:
    // Registration, import, ZSR dialog, reader, updates, custom URL, account.
    case Actions::START_REGISTRATION:
    case Actions::CREDENTIAL_ADDITION_MYVACCINES_STATE_CHANGED:
    case Actions::REGISTRATION_STATUS_CHANGED:
    case Actions::IMPORT_CREDENTIALS_ASK_PASSWORD:
    case Actions::IMPORT_CREDENTIALS_FINISHED:
    case Actions::ZSR_CREDENTIAL_DIALOG_GET_ZSR_FROM_GLN:
    case Actions::ZSR_CREDENTIAL_DIALOG_GET_NAME_FROM_ZSR:
    case Actions::CLEAR_ZSR_DIALOG:
    case Actions::SET_READER_STATUS:
    case Actions::CHECK_FOR_UPDATES:
    case Actions::HANDLE_CUSTOM_URL:
    case Actions::FIND_LOGIN_CONFIGURATIONS:
    case Actions::REQUEST_LOGIN:
    // Vaccination record.
    case Actions::OPEN_DOSSIER:
    case Actions::OPEN_DOSSIER_FOR_PATIENT_AS_ORG:
    case Actions::SET_MYV_ACCESSIBILITY:
    case Actions::SET_MYV_ACCESSIBILITY_STATUS_MESSAGE:
    case Actions::GRANT_ACCESS_TO_MYV_ORG:
    case Actions::CREATE_DOSSIER_FOR_ORG:
        return true;
    default:
        return false;
    }
}

// The full JSON form serves as the content comparison for setPatient and setUserProfile, because
// operator== looks at the id alone.
QJsonObject toJson(const domain::Patient &patient)
{
    return fhir::stu3::PatientToJson(patient).toJson(fhir::stu3::FhirSerializer::Full);
}

QJsonObject toJson(const domain::Group &group)
{
    return fhir::stu3::GroupToJson(group).toJson(fhir::stu3::FhirSerializer::Full);
}

// Counts a running announcement of items for as long as it lives.
class Announcement
{
public:
    explicit Announcement(int &depth) : m_depth(depth) { ++m_depth; }
    ~Announcement() { --m_depth; }
    Announcement(const Announcement &) = delete;
    Announcement &operator=(const Announcement &) = delete;

private:
    int &m_depth;
};

} // namespace

ApplicationStore::ApplicationStore(ConfigurationService &configurationService,
                                   ConfigurationRepository &configurationRepository, SettingService &settingService,
                                   ApplicationModel &applicationModel, QObject *parent)
    : QObject(parent),
      configurationService(configurationService),
      configurationRepository(configurationRepository),
      settingService(settingService),
      applicationModel(applicationModel)
{
    // First, so each reaction runs before any other receiver of the signal.
    connect(this, &ApplicationStore::cardContentChanged, this, &ApplicationStore::onCardContentChanged);
    connect(this, &ApplicationStore::inputChanged, this, &ApplicationStore::onInputChanged);
    connect(this, &ApplicationStore::userProfileChanged, this, &ApplicationStore::onUserProfileChanged);
    connect(this, &ApplicationStore::userCleared, this, &ApplicationStore::onUserCleared);
    // The slot takes no argument and runs on each announcement of the consents, so the granted
    // credentials are also recomputed when clearPatientData announces the empty list.
    connect(this, &ApplicationStore::patientConsentsChanged, this, &ApplicationStore::updateGrantedCredentials);
}

// Frees what is still in the map. Items parked in droppedItems have already left the map and go
// with their unique_ptr, so nothing is deleted twice.
ApplicationStore::~ApplicationStore()
{
    qDeleteAll(matchingItems);
}

// Fills the matching items for the first time. This reads the configuration repository, which the
// constructor must not do because that object may not be built yet.
void ApplicationStore::initialize()
{
    clearMatchingItems();
}

// Drops the old items, then rebuilds the map. Each addItem announces by itself: three profiles and
// no card give four signals, with one, two, three and again three items. Pointers taken from the
// map before this call must not be used afterwards.
void ApplicationStore::clearMatchingItems()
{
    qCDebug(applicationStoreLogging) << "clearMatchingItems()";
    for (domain::Resource *item : qAsConst(matchingItems))
        dropItem(item);
    matchingItems.clear();

    if (!contextSettings.contains(ContextSetting::User)) {
        const QStringList profileIds = configurationRepository.allProfiles();
        qCDebug(applicationStoreLogging) << "clearMatchingItems() add profiles count" << profileIds;
        for (const QString &profileId : profileIds)
            addItem(profileId, configurationRepository.getProfileGroupById(profileId));
    } else {
        qCDebug(applicationStoreLogging) << "clearMatchingItems() profile already set";
    }

    if (!contextSettings.contains(ContextSetting::Patient) && !cardNumber.isEmpty()) {
        // A copy, since addItem announces the map and a receiver could replace cardContent
        // meanwhile.
        const domain::Patient card = cardContent;
        addItem(card.id(), card);
    }

    // Needed when nothing was added above: receivers then learn that the map is empty, and the
    // dropped items can be released.
    emitMatchingItemsChanged();
}

void ApplicationStore::dispatch(const Actions::Action &incoming)
{
    // Our own copy: the caller's value may live in something a receiver changes.
    const Actions::Action action = incoming;
    const auto type = static_cast<quint32>(action.type);
    if (hasReducerBody(type)) {
        if (type == Actions::FIND_LOGIN_CONFIGURATIONS)
            qCDebug(loginLookupLogging) << "Handle" << Actions::getTypeString(action);
        else if (type != Actions::SET_INPUT)
            qCDebug(applicationStoreLogging) << "Handle" << Actions::getTypeString(action);
        reduce(action);
    } else {
        qCDebug(applicationStoreLogging) << "Ignore" << Actions::getTypeString(action);
    }
    // Runs for types without a reducer body too. A dispatch made by a signal receiver during
    // reduce finishes completely, its listeners included, before the listeners hear of the outer
    // action.
    notifyListeners(action);
}

void ApplicationStore::registerActionListener(ActionListener *listener)
{
    actionListeners.append(listener);
}

void ApplicationStore::notifyListeners(const Actions::Action &action)
{
    // Iterates over a copy, so a listener may register another one while being notified; the
    // newcomer gets its first call with the next notification.
    const QList<ActionListener *> listeners = actionListeners;
    for (ActionListener *listener : listeners)
        listener->notify(action);
}

// The pointer is for immediate use: once the item is replaced or the map is rebuilt, it is freed
// as soon as no announcement runs. Copy the resource to keep it.
domain::Resource *ApplicationStore::getItemById(const QString &id) const
{
    return matchingItems.value(id, nullptr);
}

QVector<Credential> ApplicationStore::getAvailableCredentials() const
{
    const QString &name = userProfile.name();
    if (!name.isEmpty() && name != QLatin1String("default"))
        return configurationRepository.profileCredentials(userProfile.id()).toVector();
    return configurationRepository.allCredentials().toVector();
}

// Payloads are read through QVariant, which reports no error here: a payload that cannot be
// converted arrives as an empty string or a default-constructed object. The dispatcher has to
// supply the type that the case expects.
void ApplicationStore::reduce(const Actions::Action &action)
{
    switch (action.type) {
    case Actions::SET_INPUT:
        setInput(action.payload.toString());
        break;
    case Actions::SET_CARD_NUMBER:
        setCardNumber(action.payload.toString());
        break;
    case Actions::PREVIEW_ITEM_ID:
        previewItem(action.payload.toString());
        break;
    case Actions::SET_ITEM_ID:
        setItem(action.payload.toString());
        break;
    case Actions::SET_PATIENT:
        setPatient(action.payload.value<domain::Patient>());
        break;
    case Actions::SET_USER_PROFILE:
        setUserProfile(action.payload.value<domain::Group>());
        break;
    case Actions::RESET_LAST_CONTEXT_SETTING:
        resetLastContextSetting();
        break;
    case Actions::CLEAR_USER:
        clearUser();
        break;
    case Actions::CLEAR_PATIENT:
        clearPatient();
        break;
    case Actions::ADD_MATCHING_USER_PROFILE: {
        // The pair holds the map key first and then a variant with the group, so the key is
        // independent of the group's own id.
        const Actions::PairType pair = action.payload.value<Actions::PairType>();
        addItem(pair.first, pair.second.value<domain::Group>());
        break;
    }
    case Actions::SET_PATIENT_FROM_CARD: {
        // The copy keeps both steps on the same card content, even if a receiver of the signals
        // sent by the first step changes cardContent.
        const domain::Patient card = cardContent;
        updatePatientDetails(card);
        setPatient(card);
        break;
    }
    case Actions::ADD_MATCHING_ITEM_TO_PATIENT:
        addMatchingItemToPatient(action.payload.toString());
        break;
    case Actions::SET_NOTIFICATIONS_ENABLED:
        settingService.setNotificationsEnabled(action.payload.toBool());
        break;
    default:
        reduceServiceAction(action);
        break;
    }
}

// The text is stored before the signal goes out, so a receiver that sends the same text back ends
// at the comparison instead of looping.
void ApplicationStore::setInput(const QString &text)
{
    if (text == input)
        return;
    input = text;
    emit inputChanged(input);
}

// Does not itself rebuild the matching items. The number matters at the next clearMatchingItems,
// which offers the card patient only while the number is not empty.
void ApplicationStore::setCardNumber(const QString &number)
{
    if (number == cardNumber)
        return;
    cardNumber = number;
    emit cardNumberChanged(cardNumber);
}

// An unknown or empty id is announced as null, so receivers of previewItemChanged must accept a
// null item.
void ApplicationStore::previewItem(const QString &id)
{
    qCDebug(applicationStoreLogging) << "Preview item id" << id;
    emitPreviewItemChanged(matchingItems.value(id, nullptr));
}

void ApplicationStore::setItem(const QString &id)
{
    qCDebug(applicationStoreLogging) << "Set item id" << id;
    const domain::Resource *item = matchingItems.value(id, nullptr);
    if (!item) {
        qCDebug(applicationStoreLogging) << "No item with id" << id << "exists.";
        return;
    }
    // Copies: choosing a patient rebuilds the matching items and drops this one.
    if (item->resourceType() == domain::Resource::Patient) {
        // Both the resource type and the C++ class must match; an item that reports Patient but is
        // of another class falls through to the trace at the end.
        if (const auto *chosen = dynamic_cast<const domain::Patient *>(item)) {
            const domain::Patient copy = *chosen;
            setPatient(copy);
            // The input is emptied after the choice is stored, so reactions to inputChanged
            // already see the chosen patient.
            setInput(QString());
            return;
        }
    } else if (item->resourceType() == domain::Resource::Group) {
        if (const auto *chosen = dynamic_cast<const domain::Group *>(item)) {
            const domain::Group copy = *chosen;
            setUserProfile(copy);
            setInput(QString());
            return;
        }
    }
    qCDebug(applicationStoreLogging) << "Item is of unknown type...";
}

void ApplicationStore::setPatient(const domain::Patient &given)
{
    // The argument may be an item that the rebuild below drops.
    const domain::Patient newPatient = given;
    // Compares content, so the same patient with a new birth date passes while an identical one
    // causes no signal and keeps the collected details.
    if (toJson(newPatient) == toJson(patient)) {
        qCDebug(applicationStoreLogging) << "setPatient() nothing changed...skip";
        return;
    }
    // Runs before the new patient is stored: the signals it sends still go with the previous
    // patient, and its rebuild tests the history as it was. For the first patient chosen while a
    // card is present, that rebuild therefore still offers the card patient.
    clearPatientData();
    qCDebug(applicationStoreLogging) << "setPatient() new data...update";
    patient = newPatient;
    contextSettings.append(ContextSetting::Patient);
    emit patientChanged(patient);
}

void ApplicationStore::setUserProfile(const domain::Group &given)
{
    const domain::Group group = given;
    qCDebug(applicationStoreLogging) << "setUserProfile() Set to group" << group.name() << "with" << group.quantity()
                                     << "entries.";
    if (toJson(group) == toJson(userProfile)) {
        qCDebug(applicationStoreLogging) << "setUserProfile() Same user...skip";
        return;
    }
    qCDebug(applicationStoreLogging) << "setUserProfile() new data...update";
    userProfile = group;
    contextSettings.append(ContextSetting::User);
    emit userProfileChanged(group);
}

// The history entry has to go before clearPatientData, whose rebuild offers the card patient only
// when no Patient entry is left in the history.
void ApplicationStore::clearPatient()
{
    patient = domain::Patient();
    emit patientCleared();
    contextSettings.removeOne(ContextSetting::Patient);
    clearPatientData();
}

// Having no chosen user means holding the group of all profiles, not an empty group. When that
// group differs from the current one, userProfileChanged is sent before userCleared.
void ApplicationStore::clearUser()
{
    setUserProfile(configurationRepository.getAllProfilesAsGroup());
    emit userCleared();
    contextSettings.removeOne(ContextSetting::User);
}

// Looks at the newest entry only: with the history User, Patient it clears the patient and leaves
// the user profile alone. An empty history makes it a no-op.
void ApplicationStore::resetLastContextSetting()
{
    if (contextSettings.isEmpty())
        return;
    if (contextSettings.last() == ContextSetting::User)
        clearUser();
    else
        clearPatient();
}

// One call can send patientDataChanged once and patientChanged up to four times: once for the
// identifiers and once each for name, birth date and gender. Receivers may see the patient between
// these steps, partly updated.
void ApplicationStore::updatePatientDetails(const domain::Patient &given)
{
    const domain::Patient details = given;
    // The search goes by id, so newer details for a known id overwrite the entry in place and keep
    // its position.
    const int index = patientData.indexOf(details);
    if (index >= 0)
        patientData[index] = details;
    else
        patientData.append(details);
    emit patientDataChanged(patientData);
    updatePatientIdentifier(details.identifier());
    updatePatientAdminData(details);
}

// Adds identifiers of three kinds only (AHV, Veka number and the myv patient system); others are
// left out. Existing ones stay first and unchanged: with AHV value A present and A and B arriving,
// the result is A, B.
void ApplicationStore::updatePatientIdentifier(QVector<domain::Identifier> identifiers)
{
    const QVector<domain::Identifier> current = patient.identifier();
    QVector<domain::Identifier> merged = current;

    const QStringList knownAhv = domain::util::findAhv(current);
    for (const QString &value : domain::util::findAhv(identifiers)) {
        if (!knownAhv.contains(value))
            merged.append(domain::util::createAhvIdentifier(value));
    }

    const QStringList knownVeka = domain::util::findVekaNr(current);
    for (const QString &value : domain::util::findVekaNr(identifiers)) {
        if (!knownVeka.contains(value))
            merged.append(domain::util::createVekaNrIdentifier(value));
    }

    const QString myvSystem = VumoUILib::buildconstants::myvPatientSystem();
    const QStringList knownMyv = domain::util::findIdentifierValue(current, myvSystem);
    for (const QString &value : domain::util::findIdentifierValue(identifiers, myvSystem)) {
        if (!knownMyv.contains(value))
            merged.append(domain::Identifier(myvSystem, value));
    }

    // Stops only when there is no identifier at all. A patient that already has some is announced
    // again even if nothing was added.
    if (merged.isEmpty())
        return;
    for (const domain::Identifier &identifier : qAsConst(merged)) {
        // The trace covers the whole merged list, known identifiers included, and masks the
        // values.
        qCDebug(applicationStoreLogging) << "updatePatientDetails() Found new identifiers, system:"
                                         << identifier.system() << ":" << personallog::masked(identifier.value());
    }
    patient.setIdentifier(merged);
    emit patientChanged(patient);
}

// A missing field leaves the stored one as it is, so sparse details cannot erase a name, birth
// date or gender. A field that is present overwrites without comparison and sends its own signal.
void ApplicationStore::updatePatientAdminData(const domain::Patient &given)
{
    if (!given.name().isEmpty()) {
        patient.setName(given.name());
        emit patientChanged(patient);
    }
    if (given.birthDate().isValid()) {
        patient.setBirthDate(given.birthDate());
        emit patientChanged(patient);
    }
    if (!given.gender().isEmpty()) {
        patient.setGender(given.gender());
        emit patientChanged(patient);
    }
}

// Empties the collected details but leaves the patient itself to the caller. The four lists are
// cleared before the first signal, so no receiver sees some lists empty and others still filled.
void ApplicationStore::clearPatientData()
{
    patientData.clear();
    patientCoverages.clear();
    patientImmunizationRecommendations.clear();
    patientConsents.clear();
    emit patientDataChanged(patientData);
    emit patientCoveragesChanged(patientCoverages);
    emit patientImmunizationRecommendationsChanged(patientImmunizationRecommendations, patient);
    emit patientConsentsChanged(patientConsents);
    clearMatchingItems();
}

void ApplicationStore::addItem(const QString &id, const domain::Resource &resource)
{
    qCDebug(applicationStoreLogging) << "addItem()" << id;
    // Cloned first: the resource may be the item it replaces.
    storeItem(id, resource.clone());
    emitMatchingItemsChanged();
}

// Takes ownership of the copy. A replaced item is dropped rather than deleted, because a running
// announcement may still be handing its pointer to receivers.
void ApplicationStore::storeItem(const QString &id, domain::Resource *copy)
{
    auto it = matchingItems.find(id);
    if (it != matchingItems.end()) {
        dropItem(it.value());
        it.value() = copy;
    } else {
        matchingItems.insert(id, copy);
    }
}

void ApplicationStore::addMatchingItemToPatient(const QString &id)
{
    qCDebug(applicationStoreLogging) << "Update current patient with matching item id" << id;
    const auto it = matchingItems.constFind(id);
    if (it == matchingItems.constEnd()) {
        qCDebug(applicationStoreLogging) << "No such matching item exist";
        return;
    }
    if (it.value()->resourceType() != domain::Resource::Patient)
        return;
    const auto *match = dynamic_cast<const domain::Patient *>(it.value());
    if (!match)
        return;
    // Unlike updatePatientIdentifier, this takes identifiers of any system and does not compare
    // them with those present: two plus three give five.
    QVector<domain::Identifier> identifiers = patient.identifier();
    identifiers += match->identifier();
    patient.setIdentifier(identifiers);
    emit patientChanged(patient);
}

// Takes ownership, so the caller must remove the pointer from the map or overwrite it there;
// otherwise the destructor would delete the item a second time.
void ApplicationStore::dropItem(domain::Resource *item)
{
    droppedItems.emplace_back(item);
}

void ApplicationStore::emitMatchingItemsChanged()
{
    {
        // The inner block ends the count before the release below; without it the depth would
        // still be at least one and nothing would be freed. Old items thus go only after the
        // receivers were given the current map.
        Announcement announcement(announcing);
        emit matchingItemsChanged(matchingItems);
    }
    releaseDroppedItems();
}

// A receiver may rebuild the matching items while the preview is announced; the count keeps the
// previewed item alive for the receivers that come after it.
void ApplicationStore::emitPreviewItemChanged(domain::Resource *item)
{
    {
        Announcement announcement(announcing);
        emit previewItemChanged(item);
    }
    releaseDroppedItems();
}

void ApplicationStore::releaseDroppedItems()
{
    // Only the outermost announcement frees. If a receiver of the map chooses a patient, the
    // nested announcement raises the depth to two and leaves it at one, so its release stops here;
    // the outer one reaches zero and frees the items of both.
    if (announcing > 0)
        return;
    // Moved out first: a destructor must not see the list half cleared.
    std::vector<std::unique_ptr<domain::Resource>> released;
    released.swap(droppedItems);
}
