// The store following the shared context: the context provider's signals,
// the store's reactions to its own card, input, profile and consent changes,
// the browser requests of the context and the answer of the "vumo" URL.
#include "VumoUILib/applicationstore.h"

#include "VumoUILib/configurationrepository.h"
#include "VumoUILib/context/provider.h"

#include <fhir/stu3/serialization/patienttojson.h>
#include <fhir/stu3/util/identifier.h>

#include <QDebug>
#include <QRegularExpression>
#include <QUuid>

namespace {

// The insurance-card number typed into the search field.
const QRegularExpression &cardNumberPattern()
{
    // Built on the first call and shared afterwards, so the expression is compiled once. A match
    // needs 8075 plus 16 more digits, 20 in all; 19 digits or a leading space fail. The capture
    // group holds just those digits.
    static const QRegularExpression pattern(QStringLiteral("^(8075[0-9]{16})$"));
    return pattern;
}

// Gives setCardContent() a form in which two patients can be compared by their whole serialised
// content.
QJsonObject toJson(const domain::Patient &patient)
{
    return fhir::stu3::PatientToJson(patient).toJson(fhir::stu3::FhirSerializer::Full);
}

// The equality operator of T decides what counts as the same entry. A known value is overwritten
// at its old position, so order and length stay; a new one goes to the end. No signal is sent
// here, that is left to the caller.
template<typename T>
void replaceOrAppend(QList<T> &list, const T &value, const char *replaced, const char *added)
{
    const int index = list.indexOf(value);
    if (index >= 0) {
        qCDebug(applicationStoreLogging) << replaced;
        // The new value is written although it compares equal, so that anything the equality
        // operator of T leaves out is refreshed as well.
        list[index] = value;
    } else {
        qCDebug(applicationStoreLogging) << added;
        list.append(value);
    }
}

// An absent parameter and an empty list both end as an empty string, which handleActions() tests
// for. Calling first() on an empty list is not allowed in Qt, hence the check.
QString firstOf(const QStringList &values)
{
    return values.isEmpty() ? QString() : values.first();
}

// The query for the log: the authorisation code never reaches a log line.
QString withCodeMasked(const QString &query)
{
    // "code=abc&state=7" becomes "code=***&state=7". The prefix "code=" has five characters, so an
    // empty code stays as it is and the log still shows that no value came.
    QStringList parts = query.split(QLatin1Char('&'));
    for (QString &part : parts) {
        if (part.startsWith(QLatin1String("code=")) && part.size() > 5)
            part = QStringLiteral("code=***");
    }
    return parts.join(QLatin1Char('&'));
}

} // namespace

// --- Provider link -----------------------------------------------------------

void ApplicationStore::reconnectToContextProvider(context::Provider &provider)
{
    // Call this once per provider: a plain connect() adds another connection each time, and a
    // second call for the same object would run each slot twice per signal. The links end by
    // themselves when the provider or the store is destroyed.
    connect(&provider, &context::Provider::serviceAvailableChanged, this,
            &ApplicationStore::onContextProviderServiceAvailableChanged);
    connect(&provider, &context::Provider::cardContentChanged, this,
            &ApplicationStore::onContextProviderCardContentChanged);
    connect(&provider, &context::Provider::itemAdded, this, &ApplicationStore::onContextProviderItemAdded);
    connect(&provider, &context::Provider::itemsAdded, this, &ApplicationStore::onContextProviderItemsAdded);
    connect(&provider, &context::Provider::itemUpdated, this, &ApplicationStore::onContextProviderItemUpdates);
    connect(&provider, &context::Provider::itemDeleted, this, &ApplicationStore::onContextProviderItemDeleted);
    connect(&provider, &context::Provider::itemsCleared, this, &ApplicationStore::onContextProviderItemCleared);
    connect(&provider, &context::Provider::patientCoverageFound, this,
            &ApplicationStore::onContextProviderPatientCoverageFound);
    connect(&provider, &context::Provider::patientDetailsFound, this,
            &ApplicationStore::onContextProviderPatientDetailsFound);
    connect(&provider, &context::Provider::patientConsentFound, this,
            &ApplicationStore::onContextProviderPatientConsentFound);
    connect(&provider, &context::Provider::patientInsurerFound, this,
            &ApplicationStore::onContextProviderPatientInsurerFound);
    connect(&provider, &context::Provider::patientImmunizationRecommendationFound, this,
            &ApplicationStore::onContextProviderPatientImmunizationRecommendationFound);
    connect(&provider, &context::Provider::actionsChanged, this, &ApplicationStore::onContextProviderActionsChanged);
}

// Passed straight on; the store keeps no copy of the availability, so a listener that connects
// later has to wait for the next change.
void ApplicationStore::onContextProviderServiceAvailableChanged(bool available, const QString &message)
{
    qCDebug(applicationStoreLogging) << "onContextProviderServiceAvailableChanged()" << available << message;
    emit serviceAvailabilityChanged(available, message);
}

// The provider may report the same card repeatedly; setCardContent() filters out the repeats.
void ApplicationStore::onContextProviderCardContentChanged(const domain::Patient &patient)
{
    qCDebug(applicationStoreLogging) << "onContextProviderCardContentChanged()" << patient.id();
    setCardContent(patient);
}

// The pointer is dereferenced at once, so the provider must not send null. The same holds for
// updates.
void ApplicationStore::onContextProviderItemAdded(const QString &id, domain::Resource *item)
{
    qCDebug(applicationStoreLogging) << "onContextProviderItemAdded()" << id;
    addItem(id, *item);
}

// The vector's objects stay with the sender, since addItems() stores clones of them.
void ApplicationStore::onContextProviderItemsAdded(const QVector<domain::Resource *> &items)
{
    qCDebug(applicationStoreLogging) << "onContextProviderItemsAdded()" << items.size();
    addItems(items);
}

void ApplicationStore::onContextProviderItemUpdates(const QString &id, domain::Resource *item)
{
    qCDebug(applicationStoreLogging) << "onContextProviderItemUpdates()" << id;
    updateItem(id, *item);
}

// An id that the store does not hold is ignored by deleteItem() without a signal.
void ApplicationStore::onContextProviderItemDeleted(const QString &id)
{
    qCDebug(applicationStoreLogging) << "onContextProviderItemDeleted()" << id;
    deleteItem(id);
}

void ApplicationStore::onContextProviderItemCleared()
{
    qCDebug(applicationStoreLogging) << "onContextProviderItemCleared()";
    clearMatchingItems();
}

void ApplicationStore::onContextProviderPatientCoverageFound(const domain::Coverage &coverage)
{
    qCDebug(applicationStoreLogging) << "onContextProviderPatientCoverageFound()" << coverage.id();
    addCoverageForPatient(coverage);
}

void ApplicationStore::onContextProviderPatientDetailsFound(const domain::Patient &patient)
{
    qCDebug(applicationStoreLogging) << "onContextProviderPatientDetailsFound()" << patient.id();
    updatePatientDetails(patient);
}

// A consent also decides which credentials count as granted, so this leads on to
// updateGrantedCredentials().
void ApplicationStore::onContextProviderPatientConsentFound(const domain::Consent &consent)
{
    qCDebug(applicationStoreLogging) << "onContextProviderPatientConsentFound()" << consent.id();
    updatePatientConsents(consent);
}

// Unlike coverages and consents, the insurer is not put into a list here, just announced.
void ApplicationStore::onContextProviderPatientInsurerFound(const domain::Organization &organization)
{
    qCDebug(applicationStoreLogging) << "onContextProviderPatientInsurerFound()" << organization.id();
    emit patientInsurerChanged(organization);
}

void ApplicationStore::onContextProviderPatientImmunizationRecommendationFound(
    const domain::ImmunizationRecommendation &recommendation)
{
    qCDebug(applicationStoreLogging) << "onContextProviderPatientImmunizationRecommendationFound()"
                                     << recommendation.id();
    addRecommendationForPatient(recommendation);
}

// Taken by value and moved on, so the list is handed to handleActions() without another copy.
void ApplicationStore::onContextProviderActionsChanged(QVector<ActionRequest> actions)
{
    qCDebug(applicationStoreLogging) << "onContextProviderActionsChanged()";
    handleActions(std::move(actions));
}

// --- Context operations --------------------------------------------------------

void ApplicationStore::setCardContent(const domain::Patient &given)
{
    // The copy stays the same while it is compared, stored and announced, whatever happens to the
    // caller's object.
    const domain::Patient card = given;
    // Compared by full JSON, so a change in any serialised field counts as a new card, while the
    // same card reported twice causes no second signal and no second rebuild. A typed card gets a
    // fresh id each time and therefore differs even for the same number.
    if (toJson(card) == toJson(cardContent))
        return;
    qCDebug(applicationStoreLogging) << "setCardContent() set content";
    // Stored before the signal, so that a slot reading cardContent already sees the new card.
    cardContent = card;
    emit cardContentChanged(cardContent);
}

// Stores a whole batch and announces it once: three items give one change signal instead of three,
// which spares the listeners two rebuilds. An empty batch still sends the signal.
void ApplicationStore::addItems(const QVector<domain::Resource *> &items)
{
    qCDebug(applicationStoreLogging) << "addItems()" << items.size();
    for (const domain::Resource *item : items) {
        qCDebug(applicationStoreLogging) << "addItems(): addItem()" << item->id();
        // The store gets a clone of its own, so the sender may go on using or delete its object.
        storeItem(item->id(), item->clone());
    }
    emitMatchingItemsChanged();
}

void ApplicationStore::updateItem(const QString &id, const domain::Resource &item)
{
    qCDebug(applicationStoreLogging) << "updateItem()" << id;
    // Stored under the id from the signal, whereas addItems() uses the id the item itself carries.
    // There is no check that the id is already known.
    storeItem(id, item.clone());
    emitMatchingItemsChanged();
}

void ApplicationStore::deleteItem(const QString &id)
{
    qCDebug(applicationStoreLogging) << "deleteItem()" << id;
    // An unknown id returns before the signal, because nothing has changed for the listeners.
    const auto it = matchingItems.find(id);
    if (it == matchingItems.end())
        return;
    // The order matters: erase() invalidates the iterator, so the stored value has to be handed to
    // dropItem() first.
    dropItem(it.value());
    matchingItems.erase(it);
    emitMatchingItemsChanged();
}

// The signal carries the complete list, whether an entry was replaced or added, so listeners need
// not merge anything.
void ApplicationStore::addCoverageForPatient(const domain::Coverage &coverage)
{
    replaceOrAppend(patientCoverages, coverage, "Replace existing coverage in list.", "Add new coverage to list.");
    emit patientCoveragesChanged(patientCoverages);
}

void ApplicationStore::addRecommendationForPatient(const domain::ImmunizationRecommendation &recommendation)
{
    replaceOrAppend(patientImmunizationRecommendations, recommendation,
                    "Replace existing immunization recommendation in list.",
                    "Add new immunization recommendation to list.");
    // The current patient goes along, so that listeners can relate the list to a person.
    emit patientImmunizationRecommendationsChanged(patientImmunizationRecommendations, patient);
}

// The consent list has no signal of its own here. Its effect shows through
// updateGrantedCredentials(), which must run after the list has changed because it reads the
// organisations from it.
void ApplicationStore::updatePatientConsents(const domain::Consent &consent)
{
    const int index = patientConsents.indexOf(consent);
    if (index >= 0)
        patientConsents[index] = consent;
    else
        patientConsents.append(consent);
    qCDebug(applicationStoreLogging) << "updatePatientConsents() Consent count:" << patientConsents.size();
    updateGrantedCredentials();
}

void ApplicationStore::onProfileChanged(const QString &id)
{
    qCDebug(applicationStoreLogging) << "onProfileChanged() id:" << id;
    // The name is read from the group held now, before setUserProfile() is called below. An empty
    // name or "default" leads to the branch that works with all profiles and does not use the id.
    const QString name = userProfile.name();
    if (!name.isEmpty() && name != QLatin1String("default")) {
        setUserProfile(configurationRepository.getProfileGroupById(id));
        // The credentials follow the same choice as the group above, so that profile and
        // credential list fit together for the listeners.
        const QList<Credential> credentials = configurationRepository.profileCredentials(id);
        qCDebug(applicationStoreLogging) << "onProfileChanged() profile is specified: emit availableCredentials: count:"
                                         << credentials.size();
        emit availableCredentialsChanged(credentials.toVector());
    } else {
        setUserProfile(configurationRepository.getAllProfilesAsGroup());
        const QList<Credential> credentials = configurationRepository.allCredentials();
        qCDebug(applicationStoreLogging)
            << "onProfileChanged() no profile name or default: emit all credentials for publishing: count:"
            << credentials.size();
        emit availableCredentialsChanged(credentials.toVector());
    }
}

// --- Reactions to the store's own changes ------------------------------------------

void ApplicationStore::onCardContentChanged(const domain::Patient &given)
{
    // A copy: the rebuilds below may replace what the argument refers to.
    const domain::Patient card = given;
    // Without an insurance-card number the content does not count as a card: the card number is
    // cleared, and neither the item list nor the open patient is touched.
    const QStringList numbers = domain::util::findVekaNr(card.identifier());
    if (numbers.isEmpty()) {
        setCardNumber(QString());
        return;
    }
    // The card is listed as an item under its own id, whether or not it also becomes the open
    // patient.
    addItem(card.id(), card);
    // Depends on the configuration: if switched off, the card shows up just as an item and as the
    // card number, and the patient now open stays.
    if (configurationRepository.openPatientOnCard()) {
        clearPatient();
        setPatient(card);
        updatePatientDetails(card);
    }
    // Set last, when the item and, if configured, the patient are already in place. Of several
    // numbers the first counts.
    setCardNumber(numbers.first());
}

// Turns a typed card number into a card. Text that does not match, such as a name or a half-typed
// number, is left alone, so this can run on each change of the field.
void ApplicationStore::onInputChanged(const QString &text)
{
    const QRegularExpressionMatch match = cardNumberPattern().match(text);
    if (!match.hasMatch())
        return;
    qCDebug(applicationStoreLogging) << "inputChanged() card detected";
    domain::Patient card;
    // The random part keeps ids of typed cards apart from each other; the prefix tells them from
    // other ids.
    card.setId(QStringLiteral("manualcard_") + QUuid::createUuid().toString());
    card.setIdentifier({domain::util::createVekaNrIdentifier(match.captured(1))});
    domain::HumanName name;
    // A number says nothing about its holder, so the name is filled with dots.
    name.setText(QStringLiteral("..."));
    card.setName({name});
    // From here a typed card takes the same way as one from the provider and is announced by the
    // same signal.
    setCardContent(card);
}

// The group is used for the log alone. Both updates work from the store's own state, so
// userProfile must already hold the new group when this runs.
void ApplicationStore::onUserProfileChanged(const domain::Group &group)
{
    qCDebug(applicationStoreLogging) << "userProfileChanged() group id:" << group.id();
    updateGrantedCredentials();
    updatePossibleOrganizations();
}

// With an empty profile id updateGrantedCredentials() drops the limit to one profile, so the lists
// have to be built again here too.
void ApplicationStore::onUserCleared()
{
    qCDebug(applicationStoreLogging) << "userCleared() group id:" << userProfile.id();
    updateGrantedCredentials();
    updatePossibleOrganizations();
}

// --- Browser requests of the context ---------------------------------------------------

void ApplicationStore::handleActions(QVector<ActionRequest> requests)
{
    qCDebug(applicationStoreLogging) << "handleActions() count:" << requests.size();
    // Requests are carried out in the order given, and an incomplete one is skipped without
    // stopping those after it. qAsConst keeps the loop from detaching the shared vector.
    for (const ActionRequest &request : qAsConst(requests)) {
        switch (request.type()) {
        case ActionRequest::OpenBrowser: {
            const QUrl url(firstOf(request.getParameter(QStringLiteral("url"))), QUrl::TolerantMode);
            const QStringList headers = request.getParameter(QStringLiteral("header"));
            const QString id = firstOf(request.getParameter(QStringLiteral("correlation-id")));
            qCDebug(applicationStoreLogging) << "handleActions() open browser type: " << url << "," << id;
            // Both parts are needed: without the correlation id a later CloseBrowser request could
            // not name this browser.
            if (!url.isEmpty() && !id.isEmpty()) {
                qCDebug(applicationStoreLogging) << "handleActions() open browser emit";
                emit openBrowser(url, id, headers);
            }
            break;
        }
        case ActionRequest::CloseBrowser: {
            const QString id = firstOf(request.getParameter(QStringLiteral("correlation-id")));
            qCDebug(applicationStoreLogging) << "handleActions() close browser type: " << id;
            if (!id.isEmpty()) {
                qCDebug(applicationStoreLogging) << "handleActions() close browser emit";
                emit closeBrowser(id);
            }
            break;
        }
        // Listed instead of a default branch, so that compilers which check switches over enums
        // can point out a newly added type.
        case ActionRequest::NoRequest:
            break;
        }
    }
}

// --- Custom URL ---------------------------------------------------------------------

void ApplicationStore::handleCustomUrl(const QUrl &url)
{
    // Scheme, host and path must all fit before the query is looked at. QUrl keeps the scheme in
    // lower case, so a link written with "VUMO" passes as well.
    if (url.scheme() != QLatin1String("vumo")) {
        qCDebug(applicationStoreLogging) << "handleCustomUrl() unknown scheme:" << url.scheme();
        return;
    }
    const QString host = url.host(QUrl::FullyDecoded);
    if (!host.contains(QLatin1String("ui"))) {
        qCDebug(applicationStoreLogging) << "handleCustomUrl() invalid host:" << host;
        return;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.contains(QLatin1String("adswiss/authCode"))) {
        qCDebug(applicationStoreLogging) << "handleCustomUrl() invalid path:" << path;
        return;
    }

    QString code;
    QString state;
    QString error;
    const QString query = url.query();
    for (const QString &part : query.split(QLatin1Char('&'))) {
        const QStringList pieces = part.split(QLatin1Char('='));
        // Exactly one "=" is required: "state" gives one piece and "a=b=c" three, and both are
        // skipped. If a key occurs twice, the later value wins.
        if (pieces.size() != 2)
            continue;
        if (pieces.at(0) == QLatin1String("code"))
            code = pieces.at(1);
        else if (pieces.at(0) == QLatin1String("state"))
            state = pieces.at(1);
        else if (pieces.at(0) == QLatin1String("error"))
            error = pieces.at(1);
    }

    // Tested first, so a query with both an error and a code is reported as an error.
    if (!error.isEmpty()) {
        // The state goes along: only the answer to the open request counts.
        emit errorADSwissAuthCode(error, state);
        return;
    }
    // A code without its state is not passed on, since the receiver could not tell which request
    // it answers. Such a query ends in the log line below.
    if (!code.isEmpty() && !state.isEmpty()) {
        emit newADSwissAuthCode(code, state);
        return;
    }
    qCDebug(applicationStoreLogging) << "handleCustomUrl() no code and state in query:" << withCodeMasked(query);
}
