/*
 * Keeps one context at the local service in step with the program: patient and user profile go
 * out, matching items, card content and action requests come in. The setters put members into
 * m_pendingPublication and start a zero-interval timer; its run, synchronise(), creates, checks,
 * publishes or polls, and the answer slots clear the flag of their request and start that timer or
 * the slower retry timer. An arriving context is parsed and matched against m_patient: what fits
 * is announced through m_provider, and most of the rest goes into m_items, which owns its
 * resources. reconnectToLocalContextProvider() has to come before initialize(), or there is no
 * service to talk to.
 */
#include "repository.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/util/personallog.h>
#include <VumoUILib/webservice/localcontextprovider.h>

#include <fhir/stu3/serialization/consentfromjson.h>
#include <fhir/stu3/serialization/coveragefromjson.h>
#include <fhir/stu3/serialization/fhirserializer.h>
#include <fhir/stu3/serialization/fhirtojson.h>
#include <fhir/stu3/serialization/grouptojson.h>
#include <fhir/stu3/serialization/immunizationrecommendationfromjson.h>
#include <fhir/stu3/serialization/organizationfromjson.h>
#include <fhir/stu3/serialization/parametersfromjson.h>
#include <fhir/stu3/serialization/patientfromjson.h>
#include <fhir/stu3/serialization/patienttojson.h>
#include <fhir/stu3/util/identifier.h>

#include <QJsonDocument>
#include <QSet>

#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(ChOrlaxeVumoUiLibContextServiceRepositoryLogging, "ch.orlaxe.vumo.ui.lib.context.repository")

#define repositoryDebug() qCDebug(ChOrlaxeVumoUiLibContextServiceRepositoryLogging)
#define repositoryWarning() qCWarning(ChOrlaxeVumoUiLibContextServiceRepositoryLogging)

using fhir::stu3::FhirSerializer;

namespace {

// Serves both as the payload and as the test for equality: two patients count as equal when their
// full JSON is equal, which is how setPatient(), clearPatient() and setCardContent() detect a
// change.
QJsonObject patientJson(const domain::Patient &patient)
{
    return fhir::stu3::PatientToJson(patient).toJson(FhirSerializer::Full);
}

// Compared by setUserProfile() in the same way as patientJson() is for patients.
QJsonObject groupJson(const domain::Group &group)
{
    return fhir::stu3::GroupToJson(group).toJson(FhirSerializer::Full);
}

// Lets updateItem() compare two stored resources by content without knowing their concrete type.
QJsonObject resourceJson(const domain::Resource &resource)
{
    return fhir::stu3::FhirToJson(resource).toJson(FhirSerializer::Full);
}

// The single identifier of a reference, as a list for the lookups.
QVector<domain::Identifier> identifiersOf(const domain::Reference &reference)
{
    return {reference.identifier()};
}

QString organizationTypeSystem()
{
    return QStringLiteral("http://hl7.org/fhir/organization-type");
}

bool isInsurer(const domain::Organization &organization)
{
    // Without this guard, first() below would be called on an empty list. Just the first type is
    // looked at, so an organization that carries "ins" as its second type does not count as an
    // insurer.
    if (organization.type().isEmpty())
        return false;
    const domain::Coding &coding = organization.type().first().coding();
    return coding.system() == organizationTypeSystem() && coding.code() == QLatin1String("ins");
}

// One of the patient's identifiers equals one of the current patient's in
// system and value.
bool sharesIdentifier(const domain::Patient &patient, const domain::Patient &current)
{
    // If either patient has no identifiers the loops find nothing and the answer is false, so such
    // a patient never counts as the current one.
    for (const domain::Identifier &identifier : patient.identifier()) {
        for (const domain::Identifier &known : current.identifier()) {
            if (identifier.system() == known.system() && identifier.value() == known.value())
                return true;
        }
    }
    return false;
}

// The entry whose resource has the id, in key order.
QMap<QString, domain::Resource *>::const_iterator keyOf(const QMap<QString, domain::Resource *> &items, const QString &id)
{
    // Looks at the resource's own id and not at the map key, because updateItem() can store a
    // resource under a key that differs from its id. The price is a walk through the map for each
    // lookup.
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        if (it.value()->id() == id)
            return it;
    }
    return items.constEnd();
}

// Id of the patient that handleMatchingItems() drops when it is older than the last publication.
QString placeholderPatientId()
{
    return QStringLiteral("myv_nothingfound");
}

} // namespace

namespace context {

Repository::Repository()
{
    // Single shot with interval 0: the run happens when control is back in the event loop, and
    // several start() calls before that merge into one run. setPatient() followed directly by
    // setUserProfile() therefore leads to one publication with both members.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { synchronise(); });
    m_timer.setInterval(0);
    // Puts a pause between a failure and the next attempt; with m_timer instead, an unreachable
    // service would be asked again without a break.
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(defaultRetryInterval);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        repositoryDebug() << "The loop runs again after its pause of" << m_retryTimer.interval() << "ms.";
        synchronise();
    });
}

Repository::~Repository()
{
    // The map owns its resources; no signal announces their end here.
    qDeleteAll(m_items);
}

void Repository::reconnectToLocalContextProvider(webservice::LocalContextProvider *localContextProvider)
{
    using webservice::LocalContextProvider;
    if (m_localContextProvider && m_localContextProvider != localContextProvider) {
        // The requests open on the old handle never answer here: the loop
        // starts afresh on the new one, with what was being published.
        m_localContextProvider->disconnect(this);
        m_localContextProvider->abandonContext();
        m_polling = false;
        m_creating = false;
        m_checking = false;
        if (m_publishing) {
            m_publishing = false;
            // Members set since the request went out win. With patient A and a user in flight and
            // patient B pending, B stays and the user is added back.
            for (auto it = m_publication.constBegin(); it != m_publication.constEnd(); ++it) {
                if (!m_pendingPublication.contains(it.key()))
                    m_pendingPublication.insert(it.key(), it.value());
            }
            m_publication = QJsonObject();
        }
    }
    // A null handle is accepted: synchronise() then logs and returns until a provider is set.
    m_localContextProvider = localContextProvider;
    if (!localContextProvider)
        return;
    connect(localContextProvider, &LocalContextProvider::createContextSuccess, this,
            &Repository::onCreateContextSuccess);
    connect(localContextProvider, &LocalContextProvider::createContextError, this, &Repository::onCreateContextError);
    connect(localContextProvider, &LocalContextProvider::getContextSuccess, this, &Repository::onGetContextSuccess);
    connect(localContextProvider, &LocalContextProvider::getContextError, this, &Repository::onGetContextError);
    connect(localContextProvider, &LocalContextProvider::setContextSuccess, this, &Repository::onSetContextSuccess);
    connect(localContextProvider, &LocalContextProvider::setContextError, this, &Repository::onSetContextError);
    connect(localContextProvider, &LocalContextProvider::contextChecked, this, &Repository::onContextChecked);
    // The flag is set before the check because onContextChecked() needs it: a context that is
    // still held after a lost connection gets patient, user and credentials once more.
    connect(localContextProvider, &LocalContextProvider::serviceConnectionLost, this, [this] {
        m_connectionLost = true;
        verifyContext();
    });
    connect(localContextProvider, &LocalContextProvider::serviceConnected, this, &Repository::verifyContext);
}

namespace {

QJsonDocument creationDocument()
{
    // An empty context: patient is null while user is an empty group, the same forms that
    // clearPatient() and clearUserProfile() publish.
    return QJsonDocument(QJsonObject{{QStringLiteral("matchingItems"), QJsonArray()},
                                     {QStringLiteral("patient"), QJsonValue::Null},
                                     {QStringLiteral("user"), groupJson(domain::Group())},
                                     {QStringLiteral("input"), QString()}});
}

} // namespace

void Repository::initialize()
{
    repositoryDebug() << "initialize()";
    if (m_localContextProvider) {
        // Runs of the timer during the wait leave the creation alone.
        m_creating = true;
        m_localContextProvider->createContext(creationDocument());
        // An answer still to come resumes the loop; no second creation meanwhile.
        m_creating = m_localContextProvider->creationOutstanding();
    } else {
        repositoryWarning() << "ContextRepository was not connected to a LocalContextProvider at initialize()";
    }
    repositoryDebug() << "initialize() context creation finished.";
    // Started in either case. While a creation is outstanding the run returns at once, and the
    // creation's answer starts the timer again.
    m_timer.start();
}

// --- the loop -------------------------------------------------------------------

void Repository::synchronise()
{
    // The steps below stand in order of need: create, check, publish, poll. A step that sends one
    // of these requests ends the run, so creation, check and publication do not overlap.
    if (!m_localContextProvider) {
        repositoryWarning().nospace() << "ContextRepository was not connected to a LocalContextProvider at synchronise()."
                                      << " Skipping synchronisation.";
        return;
    }
    // The open request's answer runs the loop again.
    if (m_creating || m_publishing || m_checking)
        return;
    // This run replaces a waiting retry; left running, the retry timer would trigger a further
    // run. Changes made by a setter during the pause are thus sent without waiting for its end.
    m_retryTimer.stop();

    if (m_localContextProvider->contextId().isEmpty()) {
        createContext();
        return;
    }

    // The check comes before publishing, so pending members are not sent to a context that may be
    // gone; they stay pending until the check has its outcome.
    if (m_verify) {
        startCheck();
        return;
    }

    if (m_republish) {
        // Cleared before sending; should the publication fail, retryAfter() sets it again.
        m_republish = false;
        // What is pending is newer than what is stored.
        if (!m_pendingPublication.contains(QStringLiteral("patient"))) {
            const QJsonObject patient = patientJson(m_patient);
            // An empty patient goes out as null, as in clearPatient(), and not as an empty
            // resource.
            m_pendingPublication.insert(QStringLiteral("patient"), patient == patientJson(domain::Patient())
                                                                       ? QJsonValue(QJsonValue::Null)
                                                                       : QJsonValue(patient));
        }
        if (!m_pendingPublication.contains(QStringLiteral("user")))
            m_pendingPublication.insert(QStringLiteral("user"), groupJson(m_userProfile));
    }

    // An open poll does not hold a publication back; m_polling is looked at further down.
    if (!m_pendingPublication.isEmpty()) {
        // The members in flight move to an object of their own. Setters can fill
        // m_pendingPublication meanwhile, and onSetContextError() can put back what was not
        // accepted.
        m_publication = m_pendingPublication;
        m_pendingPublication = QJsonObject();
        // Taken before sending, for every publication whatever its members; handleMatchingItems()
        // measures the age of a placeholder patient against it.
        m_lastPublication = QDateTime::currentDateTime();
        // Set ahead of the call, so that even an answer arriving within it would find the flag to
        // clear.
        m_publishing = true;
        m_localContextProvider->setContext(QJsonDocument(m_publication));
        return;
    }

    // Also retries a publication of the credentials that failed.
    m_localContextProvider->publishCredentialsIfNeeded();
    // The poll may still be open from before a publication. Its answer or error clears the flag,
    // so the loop does not open a second one beside it.
    if (m_polling)
        return;
    repositoryDebug() << "synchronize() Nothing to publish...wait for context change.";
    m_polling = true;
    m_localContextProvider->getContext();
}

void Repository::createContext()
{
    repositoryDebug() << "synchronize() No context at the service yet, creating it.";
    // Holds the loop back until onCreateContextSuccess() or onCreateContextError() clears it.
    m_creating = true;
    // The new context holds no patient and no user until the next run.
    m_republish = true;
    m_localContextProvider->sendCreateContext(creationDocument());
}

void Repository::onCreateContextSuccess()
{
    m_creating = false;
    // Made by the service that answers now.
    m_verify = false;
    // The loss concerned the former context, so a later check that finds the new one held need not
    // publish again on its account.
    m_connectionLost = false;
    // Without an id the next run would create yet another context. Going through the retry timer
    // keeps that from becoming a cycle without pauses.
    if (m_localContextProvider && m_localContextProvider->contextId().isEmpty()) {
        repositoryWarning() << "The service created a context without telling its id.";
        m_retryTimer.start();
        return;
    }
    m_timer.start();
}

void Repository::onCreateContextError(const QString &message)
{
    m_creating = false;
    retryAfter(message);
}

void Repository::onSetContextSuccess()
{
    m_publishing = false;
    m_publication = QJsonObject();
    // The next run sends what was set while this publication was open, or goes on to polling if
    // nothing was.
    m_timer.start();
}

void Repository::onSetContextError(const QString &message)
{
    m_publishing = false;
    // Members set again meanwhile carry the newer value.
    for (auto it = m_publication.constBegin(); it != m_publication.constEnd(); ++it) {
        // With patient A in flight and patient B set meanwhile, B stays. Putting the others back
        // matters for actionRequests: its empty list is not among the members that a republication
        // fills in.
        if (!m_pendingPublication.contains(it.key()))
            m_pendingPublication.insert(it.key(), it.value());
    }
    m_publication = QJsonObject();
    retryAfter(message);
}

void Repository::onGetContextSuccess(const QJsonObject &context)
{
    // Cleared even when the answer is dropped below, as the next run has to be able to poll again.
    m_polling = false;
    repositoryDebug() << "getContextEvent() Context has changed...";
    // The publication that filled the pending object has started the timer;
    // its own change comes back with the next poll.
    if (!m_pendingPublication.isEmpty())
        return;
    onServiceContextChanged(context);
    // The one place here that reports the service as available; a successful creation or
    // publication leaves the state as it is until a poll has been answered and handled.
    setServiceAvailable(true, QObject::tr("Available."));
    // The run first sends the empty actionRequests list that handleActions() may have left
    // pending, then polls again.
    m_timer.start();
}

void Repository::onGetContextError(const QString &message)
{
    m_polling = false;
    retryAfter(message);
}

void Repository::verifyContext()
{
    // Remembered before the early return, so a check that cannot start now is made up for by
    // synchronise().
    m_verify = true;
    // An open creation or publication ends first; the loop's next run checks.
    if (!m_localContextProvider || m_localContextProvider->contextId().isEmpty() || m_creating || m_publishing
        || m_checking)
        return;
    // Goes out beside an open poll, which may wait for long and would not tell that the context is
    // gone.
    startCheck();
}

void Repository::startCheck()
{
    // Cleared before the request: a verifyContext() during the check sets it again, and if the
    // context turns out to be held, a later run checks once more.
    m_verify = false;
    m_checking = true;
    m_localContextProvider->checkContext();
}

void Repository::onContextChecked(webservice::request::CheckContext::Outcome outcome, const QString &message)
{
    using webservice::request::CheckContext;
    m_checking = false;
    if (!m_localContextProvider)
        return;
    switch (outcome) {
    case CheckContext::Held:
        // Without a lost connection a held context needs nothing more; the loop just goes on.
        if (m_connectionLost) {
            // Perhaps stored again under the id by a client of the new process.
            m_connectionLost = false;
            m_republish = true;
            // Makes publishCredentialsIfNeeded() in the loop send the credentials again; otherwise
            // they would count as known to a service that may have restarted.
            m_localContextProvider->forgetPublishedCredentials();
        }
        // An open poll still waits on a context that exists.
        if (!m_polling)
            m_timer.start();
        return;
    case CheckContext::Missing:
        repositoryDebug() << "The service no longer holds context" << m_localContextProvider->contextId()
                          << ": creating a new one.";
        m_connectionLost = false;
        m_verify = false;
        m_retryTimer.stop();
        // A poll that is still open waits on the lost context. Giving it up here lets the loop
        // open one on the new context.
        m_polling = false;
        // Set before the request, as in createContext(), so that timer runs during the creation do
        // not start a second one.
        m_creating = true;
        // The new context holds no patient and no user until the next run.
        m_republish = true;
        m_localContextProvider->recreateContext(creationDocument());
        return;
    case CheckContext::Unreachable:
        // Checked again once the service answers, or at the loop's next run.
        m_verify = true;
        // With a poll open, its own answer or error moves the loop on, so no retry is started
        // here.
        if (!m_polling)
            retryAfter(message);
        return;
    case CheckContext::Failed:
        // No verdict: the loop's own requests report what is wrong.
        m_verify = false;
        if (!m_polling)
            m_timer.start();
        return;
    }
}

void Repository::retryAfter(const QString &message)
{
    setServiceAvailable(false, message);
    // What the service holds after a failure is unknown, so the next run fills in patient and user
    // unless newer values are pending.
    m_republish = true;
    // The service may have restarted and lost the credentials too; they
    // follow once patient and user are back.
    if (m_localContextProvider)
        m_localContextProvider->forgetPublishedCredentials();
    // Starting a timer that is already running begins its pause anew, so two failures close
    // together lead to one retry.
    m_retryTimer.start();
}

void Repository::setServiceAvailable(bool available, const QString &message)
{
    // Flag and text both count: a second failure with a different message is announced although
    // the service was unavailable before.
    if (m_serviceAvailable == available && m_serviceMessage == message)
        return;
    m_serviceAvailable = available;
    m_serviceMessage = message;
    emit m_provider.serviceAvailableChanged(available, message);
}

void Repository::onServiceContextChanged(const QJsonObject &context)
{
    // A missing member reads as an empty array, so a context without matching items empties the
    // item map, and one without card content stands for a reader without a card.
    const QJsonArray matchingItems = context.value(QStringLiteral("matchingItems")).toArray();
    // User and patient of the arriving context are read for the log line alone; m_userProfile and
    // m_patient are not taken from here.
    const QJsonObject user = context.value(QStringLiteral("user")).toObject();
    const QJsonObject patient = context.value(QStringLiteral("patient")).toObject();
    const QJsonArray cardContent = context.value(QStringLiteral("currentCardContent")).toArray();
    const QJsonArray actions = context.value(QStringLiteral("actionRequests")).toArray();
    repositoryDebug() << "onServiceContextChanged() new context has" << matchingItems.size() << "matching items, "
                      << cardContent.size() << "card objects," << (user.isEmpty() ? "no user," : "a user,")
                      << (patient.isEmpty() ? "no patient" : "a patient");
    // Matching runs before the card is announced. If a listener reacts to the card by setting a
    // patient, that patient is used for matching from the next context on.
    handleMatchingItems(matchingItems);
    handleCardContent(cardContent);
    handleActions(actions);
}

// --- publishing -------------------------------------------------------------------

void Repository::setPatient(const domain::Patient &patient)
{
    repositoryDebug() << "setPatient() patient id:" << patient.id();
    // Identifier values pass through personallog before they reach the log; keep that when logging
    // more of the patient.
    for (const domain::Identifier &identifier : patient.identifier())
        repositoryDebug().noquote() << "setPatient() id value:" << personallog::cardNumber(identifier.value());
    // Setting the same patient again stops here; otherwise each repeated call would cause a
    // publication.
    if (patientJson(patient) == patientJson(m_patient))
        return;
    m_patient = patient;
    publishPatient(m_patient);
}

void Repository::publishPatient(const domain::Patient &patient)
{
    repositoryDebug() << "publishPatient() patient id:" << patient.id();
    // Replaces a patient that is pending but not yet sent: A and then B before the next run sends
    // B alone. m_patient is not touched, so a republication uses what setPatient() stored.
    m_pendingPublication.insert(QStringLiteral("patient"), patientJson(patient));
    m_timer.start();
}

void Repository::clearPatient()
{
    repositoryDebug() << "clearPatient()";
    // Nothing to clear when the patient is already empty, so repeated calls do not publish.
    if (patientJson(m_patient) == patientJson(domain::Patient()))
        return;
    m_patient = domain::Patient();
    repositoryDebug() << "clearPatient() Set patient to empty object for clearing.";
    // Null has to be inserted explicitly: leaving the member out would mean that the publication
    // says nothing about the patient.
    m_pendingPublication.insert(QStringLiteral("patient"), QJsonValue::Null);
    m_timer.start();
}

void Repository::setUserProfile(const domain::Group &group)
{
    repositoryDebug() << "setUserProfile() to group name" << group.name() << "with" << group.quantity() << "entries.";
    // The comparison covers the full JSON including contained resources, so a changed entry counts
    // as a new profile even if name and quantity stay the same.
    if (groupJson(group) == groupJson(m_userProfile)) {
        repositoryDebug() << "setUserProfile() user is up to date..skip.";
        return;
    }
    m_userProfile = group;
    repositoryDebug() << "setUserProfile() new user profile" << group.name() << "with" << group.quantity()
                      << "entries.";
    publishUserProfile(m_userProfile);
}

void Repository::publishUserProfile(const domain::Group &group)
{
    repositoryDebug() << "publishUserProfile() group with quantity:" << group.quantity();
    const QJsonObject json = groupJson(group);
    // Like publishPatient(), this sends without comparing and leaves the stored value alone.
    m_pendingPublication.insert(QStringLiteral("user"), json);
    repositoryDebug() << "publishUserProfile() group with" << json.value(QStringLiteral("contained")).toArray().size()
                      << "contained objects.";
    m_timer.start();
}

void Repository::clearUserProfile()
{
    repositoryDebug() << "clearUserProfile() Set profile to empty object for clearing.";
    // Emptied here too, so that publishing the former profile again is a change.
    m_userProfile = domain::Group();
    // An empty group, not null as for the patient. There is no comparison with the former profile,
    // so each call leads to a publication.
    m_pendingPublication.insert(QStringLiteral("user"), groupJson(m_userProfile));
    m_timer.start();
}

// --- an arriving context ------------------------------------------------------------

void Repository::handleMatchingItems(const QJsonArray &items)
{
    // Resources are sorted by type before matching because their order in the array is free:
    // insurers are matched through the coverages, and coverages through a patient that the patient
    // list may still change.
    QVector<domain::Patient> patients;
    QVector<domain::Coverage> coverages;
    QVector<domain::Organization> organizations;
    QVector<domain::ImmunizationRecommendation> recommendations;
    QVector<domain::Consent> consents;
    QStringList patientIds;

    for (const QJsonValue &element : items) {
        const QJsonObject object = element.toObject();
        // An element that is no object, or has another type than those below, matches no branch
        // and is left out.
        const QString type = object.value(QStringLiteral("resourceType")).toString();
        if (type == QLatin1String("Patient")) {
            domain::Patient patient;
            fhir::stu3::PatientFromJson(patient, object).parse();
            repositoryDebug() << "handleMatchingItems() patient id:" << patient.id();
            if (patient.id() == placeholderPatientId()) {
                const QDateTime updated = patient.meta().lastUpdated();
                repositoryDebug() << "handleMatchingItems() patient id is 'myv_nothingfound'. lastPublish:"
                                  << m_lastPublication << ", patient updated:" << updated;
                // The placeholder may answer an earlier state. With a publication at 10:00:05, one
                // updated at 10:00:03 is skipped and one from 10:00:06 is kept; before the first
                // publication it is kept too.
                if (m_lastPublication.isValid() && updated < m_lastPublication) {
                    repositoryDebug() << "handleMatchingItems() patient last updated is earlier than last publish";
                    continue;
                }
            }
            patientIds << patient.id();
            patients.append(patient);
        } else if (type == QLatin1String("Coverage")) {
            domain::Coverage coverage;
            fhir::stu3::CoverageFromJson(coverage, object).parse();
            coverages.append(coverage);
        } else if (type == QLatin1String("Organization")) {
            domain::Organization organization;
            fhir::stu3::OrganizationFromJson(organization, object).parse();
            organizations.append(organization);
        } else if (type == QLatin1String("ImmunizationRecommendation")) {
            domain::ImmunizationRecommendation recommendation;
            fhir::stu3::ImmunizationRecommendationFromJson(recommendation, object).parse();
            recommendations.append(recommendation);
        } else if (type == QLatin1String("Consent")) {
            domain::Consent consent;
            fhir::stu3::ConsentFromJson(consent, object).parse();
            consents.append(consent);
        }
    }
    if (!items.isEmpty())
        repositoryDebug() << "handleMatchingItems() item count" << items.size() << ". patient ids:" << patientIds;
    updateMatchingItems(patients, coverages, organizations, recommendations, consents);
}

void Repository::updateMatchingItems(const QVector<domain::Patient> &patients,
                                     const QVector<domain::Coverage> &coverages,
                                     const QVector<domain::Organization> &organizations,
                                     const QVector<domain::ImmunizationRecommendation> &recommendations,
                                     const QVector<domain::Consent> &consents)
{
    repositoryDebug() << "updateMatchingItems()";
    // Each arriving context replaces the former items as a whole. It also happens when nothing
    // arrived, and listeners then see the clearing and no addition.
    clearItems();
    if (patients.isEmpty() && coverages.isEmpty() && organizations.isEmpty() && recommendations.isEmpty()
        && consents.isEmpty())
        return;
    repositoryDebug() << "updateMatchingItems() Current count:" << m_items.size() << "| new total:"
                      << patients.size() + coverages.size() + organizations.size() + recommendations.size()
                             + consents.size()
                      << "| patients:" << patients.size() << "| coverages:" << coverages.size()
                      << "| organizations:" << organizations.size() << "| recommendations:" << recommendations.size()
                      << "| consents:" << consents.size();

    // Collects clones, since the vectors passed in belong to the caller. Ownership goes to m_items
    // through insertItems() at the end.
    QVector<domain::Resource *> newItems;

    for (const domain::Patient &patient : patients) {
        // Compared with m_patient afresh in each round, because setPatient() below can replace it;
        // later patients in the list are then matched against the new one. Patients that fit are
        // announced and not added to the items.
        if (!sharesIdentifier(patient, m_patient)) {
            newItems.append(patient.clone());
            continue;
        }
        repositoryDebug() << "A patient resource fits to current patient";
        emit m_provider.patientDetailsFound(patient);
        if (m_patient.id().contains(QLatin1String("vumocard_")) && patient.id().contains(QLatin1String("veka_"))) {
            // The insurance-card service's patient takes the card's place.
            const domain::Patient former = m_patient;
            setPatient(patient);
            emit m_provider.patientDetailsFound(former);
        }
    }

    // Read after the patient loop, since that loop may have changed the current patient.
    const QStringList patientAhvs = domain::util::findAhv(m_patient.identifier());

    for (const domain::Coverage &coverage : coverages) {
        const QStringList beneficiaryAhvs = domain::util::findAhv(identifiersOf(coverage.beneficiary()));
        // The two checks for emptiness protect the calls of first(). A coverage fits when the
        // first number on each side is the same; otherwise it becomes an ordinary item.
        if (!beneficiaryAhvs.isEmpty() && !patientAhvs.isEmpty() && beneficiaryAhvs.first() == patientAhvs.first()) {
            repositoryDebug() << "A coverage fits to current patient";
            emit m_provider.patientCoverageFound(coverage);
        } else {
            newItems.append(coverage.clone());
        }
    }

    const QString myvSystem = VumoUILib::buildconstants::myvPatientSystem();
    const QStringList patientMyvIds = domain::util::findIdentifierValue(m_patient.identifier(), myvSystem);

    for (const domain::Consent &consent : consents) {
        // A consent for somebody else is dropped here, while patients, coverages, organizations
        // and recommendations that do not fit go to the items.
        const domain::Identifier &identifier = consent.patient().identifier();
        if (identifier.system() == myvSystem && patientMyvIds.contains(identifier.value()))
            emit m_provider.patientConsentFound(consent);
    }

    for (const domain::Organization &organization : organizations) {
        // Organizations of other types have nothing to pair with and become items directly.
        if (!isInsurer(organization)) {
            newItems.append(organization.clone());
            continue;
        }
        const QStringList glns = domain::util::findGln(organization.identifier());
        // Pairing needs the insurer's number and the patient's number; if one is missing, the
        // insurer is kept as an item.
        if (glns.isEmpty() || patientAhvs.isEmpty()) {
            newItems.append(organization.clone());
            continue;
        }
        bool paired = false;
        // An insurer belongs to the patient when one coverage names both: the insurer as payor and
        // the patient as beneficiary. The loop runs on after a match, so two such coverages
        // announce the insurer twice.
        for (const domain::Coverage &coverage : coverages) {
            if (domain::util::findGln(identifiersOf(coverage.payor())).contains(glns.first())
                && domain::util::findAhv(identifiersOf(coverage.beneficiary())).contains(patientAhvs.first())) {
                repositoryDebug() << "updateMatchingItems() patient insurer found";
                emit m_provider.patientInsurerFound(organization);
                paired = true;
            }
        }
        if (!paired)
            newItems.append(organization.clone());
    }

    for (const domain::ImmunizationRecommendation &recommendation : recommendations) {
        const QStringList recommendationIds =
            domain::util::findIdentifierValue(identifiersOf(recommendation.patient()), myvSystem);
        // The recommendation's first id may equal any of the patient's ids in that system. The
        // emptiness check on the recommendation side must come before first().
        if (!recommendationIds.isEmpty() && !patientMyvIds.isEmpty()
            && patientMyvIds.contains(recommendationIds.first())) {
            repositoryDebug() << "A immunization recommendation fits to current patient";
            emit m_provider.patientImmunizationRecommendationFound(recommendation);
        } else {
            newItems.append(recommendation.clone());
        }
    }

    // The map was cleared above, so this normally ends in addItems() and one itemsAdded signal for
    // the whole list.
    insertItems(newItems);
    repositoryDebug() << "updateMatchingItems() final count:" << m_items.size();
}

void Repository::handleCardContent(const QJsonArray &content)
{
    repositoryDebug() << "handleCardContent()" << content.size() << "items";
    for (const QJsonValue &element : content) {
        const QJsonObject object = element.toObject();
        if (object.value(QStringLiteral("resourceType")).toString() != QLatin1String("Patient"))
            continue;
        domain::Patient patient;
        fhir::stu3::PatientFromJson(patient, object).parse();
        // The first patient in the content decides; further ones are not read.
        setCardContent(patient);
        return;
    }
    // No patient among the objects is taken as no card, which reaches listeners as an empty
    // patient.
    setCardContent(domain::Patient());
}

void Repository::setCardContent(const domain::Patient &patient)
{
    // The card content comes with each handled context, so without this test an unchanged card
    // would be announced after every such poll.
    if (patientJson(patient) == patientJson(m_cardContent))
        return;
    repositoryDebug() << "setCardContent() set content";
    m_cardContent = patient;
    emit m_provider.cardContentChanged(m_cardContent);
}

void Repository::handleActions(const QJsonArray &actions)
{
    repositoryDebug() << "handleActions() count:" << actions.size();
    QVector<domain::Parameters> parameters;
    for (const QJsonValue &element : actions) {
        domain::Parameters resource;
        fhir::stu3::ParametersFromJson(resource, element.toObject()).parse();
        parameters.append(resource);
    }
    repositoryDebug() << "handleActions() parsed count:" << parameters.size();
    // An empty list leaves m_actions as it is and sends no signal. This also keeps the emptied
    // list that comes back after the publication below from wiping the actions just announced.
    if (parameters.isEmpty())
        return;
    // Consumed by the next publication.
    m_pendingPublication.insert(QStringLiteral("actionRequests"), QJsonArray());
    updateActions(parameters);
}

void Repository::updateActions(const QVector<domain::Parameters> &actions)
{
    repositoryDebug() << "updateActions() count:" << actions.size();
    // The new requests replace the former ones and are not appended to them.
    m_actions.clear();
    for (const domain::Parameters &parameters : actions)
        m_actions.append(ActionRequest::fromFHIR(parameters));
    repositoryDebug() << "updateActions() converted count:" << m_actions.size();
    emit m_provider.actionsChanged(m_actions);
}

// --- the item map -----------------------------------------------------------------------

QString Repository::addItem(domain::Resource *item)
{
    const QString id = item->id();
    // Takes over the resource stored under the same id, or null if there is none. It is freed on
    // return, after the signal, so listeners can still let go of their pointer.
    std::unique_ptr<domain::Resource> replaced(m_items.value(id));
    // Adding the very resource that is already stored must not free it, as the map goes on using
    // it.
    if (replaced.get() == item)
        replaced.release();
    m_items.insert(id, item);
    emit m_provider.itemAdded(id, item);
    return id;
}

QList<QString> Repository::addItems(QVector<domain::Resource *> items)
{
    QList<QString> ids;
    // Freed after the announcement, which still names the ones replaced
    // within the list itself.
    QSet<domain::Resource *> replaced;
    // If two resources in the list share an id, the later one stays in the map and the earlier one
    // is noted in replaced. Both are named in the signal, and the id appears twice in the result.
    for (domain::Resource *item : qAsConst(items)) {
        const QString id = item->id();
        if (domain::Resource *previous = m_items.value(id))
            replaced.insert(previous);
        m_items.insert(id, item);
        ids.append(id);
    }
    emit m_provider.itemsAdded(items);
    // A resource that is still in the map must not be freed, for instance when the list holds the
    // same pointer twice.
    for (domain::Resource *item : qAsConst(m_items))
        replaced.remove(item);
    qDeleteAll(replaced);
    return ids;
}

void Repository::updateItem(const QString &id, domain::Resource *item)
{
    domain::Resource *stored = m_items.value(id);
    // With no resource under the id, the new one is stored under its own id, which may differ from
    // the id passed in.
    if (!stored) {
        addItem(item);
        return;
    }
    // The same pointer has no former state to compare with; returning here also keeps the code
    // below from freeing a resource the map still holds.
    if (stored == item)
        return;
    // Takes ownership of the argument. If the content is equal, the new resource is freed and the
    // stored one stays, so callers must not use their pointer after the call.
    std::unique_ptr<domain::Resource> given(item);
    if (resourceJson(*item) == resourceJson(*stored))
        return;
    m_items.insert(id, given.release());
    // Keeps the former resource alive until itemUpdated has returned.
    std::unique_ptr<domain::Resource> former(stored);
    emit m_provider.itemUpdated(id, item);
}

void Repository::insertItem(domain::Resource *item)
{
    if (m_items.isEmpty()) {
        addItem(item);
        return;
    }
    // Found by resource id, and then updated under the key it is stored with, so that no second
    // entry for the same resource appears.
    const auto stored = keyOf(m_items, item->id());
    if (stored != m_items.constEnd())
        updateItem(stored.key(), item);
    else
        addItem(item);
}

void Repository::insertItems(QVector<domain::Resource *> items)
{
    if (m_items.isEmpty()) {
        addItems(items);
        return;
    }
    // New resources are gathered and announced together in one itemsAdded, while changed ones are
    // announced singly by updateItem().
    QVector<domain::Resource *> added;
    for (domain::Resource *item : qAsConst(items)) {
        const auto stored = keyOf(m_items, item->id());
        if (stored != m_items.constEnd())
            updateItem(stored.key(), item);
        else
            added.append(item);
    }
    if (!added.isEmpty())
        addItems(added);
}

void Repository::deleteItem(const QString &id)
{
    // An unknown id passes without a signal.
    if (!m_items.contains(id))
        return;
    // Out of the map before the signal, so getItemById() already returns null for it, but freed
    // when the function returns.
    std::unique_ptr<domain::Resource> removed(m_items.take(id));
    emit m_provider.itemDeleted(id);
}

void Repository::clearItems()
{
    if (m_items.isEmpty())
        return;
    repositoryDebug() << "Clear items...";
    QMap<QString, domain::Resource *> former;
    // The map is empty before listeners hear of it. Items that a listener adds during the signal
    // land in the new map and are not deleted below.
    former.swap(m_items);
    emit m_provider.itemsCleared();
    qDeleteAll(former);
}

domain::Resource *Repository::getItemById(const QString &id) const
{
    // Null for an unknown id. The map keeps ownership, so the pointer holds until the resource is
    // replaced, deleted or cleared.
    return m_items.value(id, nullptr);
}

} // namespace context
