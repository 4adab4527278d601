// The store's bodies of the actions that report work done elsewhere, start
// the cloud log-in and the registry lookups, and those of the
// vaccination-record service: dossier pages, access requests, dossier
// creation and the credential lists of its pages.
#include "VumoUILib/applicationstore.h"

#include "VumoUILib/buildconstants.h"
#include "VumoUILib/configurationrepository.h"
#include "VumoUILib/configurationservice.h"
#include "VumoUILib/smis/getname.h"
#include "VumoUILib/smis/getzsr.h"
#include "VumoUILib/util/personallog.h"
#include "VumoUILib/vumowebservice/cryptography.h"
#include "VumoUILib/webservice/getmyvorganizations.h"

#include <fhir/stu3/util/identifier.h>

#include <QDebug>
#include <QSettings>
#include <QUrlQuery>

namespace {

namespace constants = VumoUILib::buildconstants;

// A missing key or a value that cannot be turned into text gives an empty string, so callers
// cannot tell "not sent" from "sent empty".
QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// The unnamed namespace keeps this helper local to its source file, so a function of the same name
// elsewhere does not clash.
QString firstOf(const QStringList &values)
{
    return values.isEmpty() ? QString() : values.first();
}

// The person's id at the vaccination-record service; empty when unknown.
QString myvIdOf(const domain::Patient &patient)
{
    return firstOf(domain::util::findIdentifierValue(patient.identifier(), constants::myvPatientSystem()));
}

// The dossier page a recommendation's "code" extension asks for.
QString pageForCode(int code)
{
    // Any code other than 0 and 3 leads to the check page, and so does the -1 that
    // recommendationCode() returns when there is no code.
    switch (code) {
    case 0:
        return QStringLiteral("specialist-person-immunity.html");
    case 3:
        return QStringLiteral("specialist-vaccinations-plan.html");
    default:
        return QStringLiteral("specialist-vaccinations-check.html");
    }
}

int recommendationCode(const domain::ImmunizationRecommendation &recommendation)
{
    // Stays -1 if no extension is called "code"; if several are, the last one counts.
    int code = -1;
    for (const domain::Extension &extension : recommendation.extension()) {
        if (extension.url() == QLatin1String("code"))
            code = extension.valueInteger();
    }
    return code;
}

// A value that joins the dossier address as text: encoded, so that an id
// from the shared context cannot add parameters, a path or a fragment.
QString encodedValue(const QString &value)
{
    // "a&b=c" becomes "a%26b%3Dc". Percent encoding yields plain ASCII, so reading it as Latin-1
    // loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The code system of the purpose that createDossierForOrg() writes into the consent.
const char *const ActReasonSystem = "http://hl7.org/fhir/v3/ActReason";

} // namespace

// Each action type fixes the shape of its payload: most use a map, some a single string or URL.
// Types not listed fall through to the default and have no effect here.
void ApplicationStore::reduceServiceAction(const Actions::Action &action)
{
    // Converted up front for all branches; a payload that is not a map merely gives an empty one,
    // and the branches concerned read action.payload themselves.
    const QVariantMap map = action.payload.toMap();
    switch (action.type) {
    case Actions::START_REGISTRATION:
        emit registrationStarted(text(map, "id"));
        break;
    case Actions::CREDENTIAL_ADDITION_MYVACCINES_STATE_CHANGED: {
        const QString page = action.payload.toString();
        qCDebug(applicationStoreLogging) << "Payload: " << page;
        emit credentialAddedMyvaccinesStateChanged(page);
        break;
    }
    case Actions::REGISTRATION_STATUS_CHANGED:
        // The id is left empty and the whole map is passed on, so a listener has to take what it
        // needs from the map.
        emit registrationStateChanged(QString(), map);
        break;
    case Actions::IMPORT_CREDENTIALS_ASK_PASSWORD:
        emit importCredentialsPasswordAsked(text(map, "profileId"), text(map, "service"));
        break;
    case Actions::IMPORT_CREDENTIALS_FINISHED:
        emit importCredentialsFinished(text(map, "profileId"), text(map, "service"));
        break;
    case Actions::ZSR_CREDENTIAL_DIALOG_GET_ZSR_FROM_GLN:
        zsrCredentialDialogGetZsrFromGln(action.payload.toString());
        break;
    case Actions::ZSR_CREDENTIAL_DIALOG_GET_NAME_FROM_ZSR:
        zsrCredentialDialogGetNameFromZsr(action.payload.toString());
        break;
    case Actions::CLEAR_ZSR_DIALOG:
        emit clearZsrDialog();
        break;
    case Actions::SET_READER_STATUS:
        emit readerStatusChanged(text(map, "status"), text(map, "type"), text(map, "message"));
        break;
    case Actions::CHECK_FOR_UPDATES:
        emit checkForUpdates();
        break;
    case Actions::HANDLE_CUSTOM_URL:
        handleCustomUrl(action.payload.toUrl());
        break;
    case Actions::FIND_LOGIN_CONFIGURATIONS:
        configurationService.findAccountConfigurations();
        break;
    case Actions::REQUEST_LOGIN:
        // Neither value is kept or logged.
        configurationService.login(text(map, "name"), text(map, "password"));
        break;
    case Actions::OPEN_DOSSIER:
        openDossier();
        break;
    case Actions::OPEN_DOSSIER_FOR_PATIENT_AS_ORG:
        openMyvDossierAsOrg(text(map, "gln"), text(map, "organization"));
        break;
    case Actions::SET_MYV_ACCESSIBILITY:
        emit myvAccessibilityChanged(map.value(QStringLiteral("accessible")).toBool());
        break;
    case Actions::SET_MYV_ACCESSIBILITY_STATUS_MESSAGE:
        emit myvAccessibleStatusMessageChanged(text(map, "message"));
        break;
    case Actions::GRANT_ACCESS_TO_MYV_ORG:
        grantAccessToMyvOrg(map);
        break;
    case Actions::CREATE_DOSSIER_FOR_ORG:
        createDossierForOrg(map);
        break;
    default:
        break;
    }
}

// --- Registry lookups --------------------------------------------------------------

void ApplicationStore::zsrCredentialDialogGetZsrFromGln(const QString &gln)
{
    // The store is the parent, so the lookup is destroyed with it at the latest. The connection is
    // made before the search starts, so that even an immediate answer arrives.
    auto *lookup = new GetZsr(this);
    connect(lookup, &GetZsr::done, this,
            [this](const QStringList &numbers) { emit zsrDialogZsrForGlnChanged(firstOf(numbers)); });
    lookup->findByGln(gln);
}

// Works like the lookup by GLN above. No hit is reported too, as an empty string, so that the
// dialog does not wait for an answer.
void ApplicationStore::zsrCredentialDialogGetNameFromZsr(const QString &zsr)
{
    auto *lookup = new GetName(this);
    connect(lookup, &GetName::done, this,
            [this](const QStringList &names) { emit zsrDialogNameForZsrChanged(firstOf(names)); });
    lookup->findByZsr(zsr);
}

// --- Dossier pages -------------------------------------------------------------------

bool ApplicationStore::preferIdentityForUrl(const QString &url, const QByteArray &persistentReference)
{
    // Returns false when the preference could not be set; openDossier() then warns and opens the
    // page all the same.
    return Cryptography::setPreferredIdentityForUrl(url, persistentReference);
}

void ApplicationStore::openDossier()
{
    const QString base = QStringLiteral("https://") + constants::myvHost() + QStringLiteral("/certauth/");
    // The parameters follow the encoded "?" inside the address.
    const QString page = base + QStringLiteral("specialist-vaccinations-plan.html%3F");

    // Without an id at the service there is no dossier to show, so this ends before any credential
    // is looked at and no signal is sent.
    const QString myvId = myvIdOf(patient);
    if (myvId.isEmpty())
        return;

    qCDebug(applicationStoreLogging) << "Current profile ID" << userProfile.id();
    QList<Credential> credentials;
    // A chosen profile limits the choice to its own credentials; otherwise those of all profiles
    // are considered.
    if (!userProfile.id().isEmpty()) {
        credentials = configurationRepository.profileCredentials(userProfile.id());
    } else {
        qCDebug(applicationStoreLogging) << "No profile is set. Collect all suitable credentials.";
        credentials = configurationRepository.allCredentials();
    }

    QList<QByteArray> keystoreIds;
    QMap<QByteArray, QPair<QStringList, QString>> recorded; // organisations and GLN by identity
    // Collects the credentials that have a keystore identity; the others do not count for the
    // choice below. The list keeps repeats while the map does not: two credentials sharing one
    // identity make the list two long, which leads to the branch for several, and the map holds
    // the later one.
    for (const Credential &credential : qAsConst(credentials)) {
        if (credential.keystoreIdentityId().isEmpty())
            continue;
        keystoreIds.append(credential.keystoreIdentityId());
        recorded.insert(credential.keystoreIdentityId(), qMakePair(credential.secondaryIds(), credential.primaryId()));
    }

    QString organisation;
    QString gln;
    QByteArray identity;
    // Three cases: without an identity, organisation and GLN stay empty and the page opens with
    // the person alone; with one, its credential supplies both; with several, the first credential
    // of the list does.
    if (keystoreIds.isEmpty()) {
        qCWarning(applicationStoreLogging) << "Could not find a keystore identity. Rely on system settings.";
    } else if (keystoreIds.size() == 1) {
        qCDebug(applicationStoreLogging) << "Only one keystore ID found.";
        // Filled in this branch alone. It is registered further down, because the full address is
        // not known yet; the branch for several registers for the base address at once.
        identity = keystoreIds.first();
        const QStringList organisations = recorded.value(identity).first;
        gln = recorded.value(identity).second;
        if (organisations.size() >= 2) {
            qCDebug(applicationStoreLogging)
                << "Found more than one org. For now just use first, but we should ask the user.";
            organisation = organisations.first();
        } else if (organisations.size() == 1) {
            qCDebug(applicationStoreLogging) << "Found exactly one org. Use that.";
            organisation = organisations.first();
        }
    } else {
        qCDebug(applicationStoreLogging) << "Several credentials are possible. We should ask the user to decide."
                                            "For now we just take the first one available.";
        // The first of the list, with or without an identity of its own.
        const Credential &first = credentials.first();
        if (!preferIdentityForUrl(base, first.keystoreIdentityId()))
            qCWarning(applicationStoreLogging) << "Failed to set preferred identity. Rely on system settings.";
        organisation = firstOf(first.secondaryIds());
        gln = first.primaryId();
    }

    // Put together as text, since the parameters sit behind an encoded "?" and are not a query in
    // the sense of QUrl. Organisation 12 and person 7 end as "organisationId=12&personId=7";
    // without an organisation that parameter is left out altogether.
    const QString address = organisation.isEmpty()
        ? page + QStringLiteral("personId=%1").arg(encodedValue(myvId))
        : page + QStringLiteral("organisationId=%1&personId=%2").arg(encodedValue(organisation), encodedValue(myvId));

    // Has to happen before the signal below, so that the preference is in place when the page is
    // opened. A failure is just logged.
    if (!identity.isEmpty() && !preferIdentityForUrl(address, identity))
        qCWarning(applicationStoreLogging) << "Failed to set preferred identity. Rely on system settings.";

    qCDebug(applicationStoreLogging) << "Open" << personallog::address(address) << "through desktop services.";
    // The GLN goes along for the listener and may be empty if no identity was found.
    emit openExternalUrl(QUrl(address, QUrl::TolerantMode), gln);
}

void ApplicationStore::openMyvDossierAsOrg(const QString &gln, const QString &organization)
{
    // A value in the settings takes precedence over the built-in service address.
    const QString setting = QSettings().value(myvaccinesUrlKey(), constants::myvServiceUrl()).toString();
    const QUrl base(setting);
    // An address that cannot be parsed ends the action with a warning; no page is opened.
    if (!base.isValid()) {
        qCWarning(applicationStoreLogging) << "Url stored in settings is not vaild:" << setting;
        return;
    }

    // Each recommendation overwrites the page, so the last one decides: codes 0 and then 3 give
    // the vaccination plan. Without recommendations the page stays empty and the address ends at
    // "certauth/".
    QString page;
    for (const domain::ImmunizationRecommendation &recommendation : qAsConst(patientImmunizationRecommendations))
        page = pageForCode(recommendationCode(recommendation));
    // Resolved as a relative reference, so the slash at the end of the base matters: a base path
    // "/app/" gives "/app/certauth/", while "/app" gives "/certauth/".
    QUrl url = base.resolved(QUrl(QStringLiteral("certauth/%1").arg(page)));

    const QString myvId = myvIdOf(patient);
    if (myvId.isEmpty()) {
        qCWarning(applicationStoreLogging) << "openMyvDossierAsOrg(...) could not determine myv id of patient. abort";
        return;
    }

    // Here the parameters form a real query, unlike in openDossier(). The organisation is
    // optional, the person is not, which is why a missing person id has already returned above.
    QUrlQuery query;
    if (!organization.isEmpty())
        query.addQueryItem(QStringLiteral("organisationId"), encodedValue(organization));
    query.addQueryItem(QStringLiteral("personId"), encodedValue(myvId));
    url.setQuery(query);

    qCDebug(applicationStoreLogging) << "openMyvDossierAsOrg() emit openExternalUrl("
                                     << personallog::address(url.toString()) << "," << gln << ")";
    // No keystore identity is preferred on this path; the listener gets the GLN the caller named.
    emit openExternalUrl(url, gln);
}

// --- Credential lists of the vaccination-record pages ---------------------------------

void ApplicationStore::updateGrantedCredentials()
{
    // Goes from the patient's consents to the organisations they name, and from there to the
    // user's credentials for these organisations. It has to run again whenever the consents or the
    // profile change.
    QStringList organisations;
    for (const domain::Consent &consent : qAsConst(patientConsents))
        organisations << consent.actor().reference().identifier().value();
    qCDebug(applicationStoreLogging) << "updateGrantedCredentials() Granted orgs:" << organisations;
    // Without consents nothing is granted. The empty list is still announced, so that listeners
    // can drop what an earlier patient or profile had left.
    if (organisations.isEmpty()) {
        emit grantedCredentialsChanged(QList<Credential>());
        return;
    }

    ConfigurationRepository::CredentialFilter filter;
    // With no profile chosen, profileIds is left as it is by default and the filter names just
    // organisations and service.
    if (!userProfile.id().isEmpty())
        filter.profileIds = QStringList{userProfile.id()};
    filter.secondaryIds = organisations;
    filter.services = QStringList{constants::myvServiceKey()};
    const QList<Credential> granted = configurationRepository.filteredCredentials(filter);
    for (const Credential &credential : granted) {
        qCDebug(applicationStoreLogging) << "updateGrantedCredentials() Granted:" << credential.primaryId() << " - "
                                         << credential.secondaryIds();
    }
    emit grantedCredentialsChanged(granted);
}

void ApplicationStore::updatePossibleOrganizations()
{
    qCDebug(applicationStoreLogging) << "updatePossibleOrganizations()";
    // Worked out afresh on each call and not stored, so it must be called after the profile has
    // changed.
    emit possibleOrganizationsChanged(getAvailableCredentials());
}

// --- Access and dossier requests ----------------------------------------------------------

void ApplicationStore::grantAccessToMyvOrg(const QVariantMap &payload)
{
    // A chain of conditions leads to the request: a known patient item, a card, a card that fits
    // the open patient, and a credential for the organisation. If one fails, the method returns
    // without a signal, so the caller gets no answer.
    const QString patientId = text(payload, "patientId");
    const QString myvOrgId = text(payload, "myvOrgId");

    QVector<domain::Identifier> candidates;
    // Id and resource type must both fit, as the items can be of other types than patients. The
    // cast is needed to reach the identifiers.
    for (const domain::Resource *item : qAsConst(matchingItems)) {
        if (item->id() != patientId || item->resourceType() != domain::Resource::Patient)
            continue;
        if (const auto *match = dynamic_cast<const domain::Patient *>(item))
            candidates = domain::util::findIdentifier(match->identifier(), constants::myvPatientSystem());
    }
    // Covers both an item that was not found and a patient who has no identifier of the service.
    if (candidates.isEmpty()) {
        qCDebug(applicationStoreLogging) << "GRANT ACCESS: Could not find a suitable patient reference.";
        return;
    }

    const QStringList cardNumbers = domain::util::findVekaNr(cardContent.identifier());
    if (cardNumbers.isEmpty()) {
        qCDebug(applicationStoreLogging) << "GRANT ACCESS: No card currently inserted.";
        return;
    }
    const QString card = cardNumbers.first();
    // Compares with all card numbers of the open patient, not just the first, so a patient with
    // several recorded cards passes with any of them.
    if (!domain::util::findVekaNr(patient.identifier()).contains(card)) {
        qCDebug(applicationStoreLogging) << "GRANT ACCESS: Current card number does not match current patient.";
        return;
    }

    // Looks for the GLN of a credential that lists the organisation among its secondary ids. If
    // several do, the last one counts.
    QString gln;
    for (const Credential &credential : getAvailableCredentials()) {
        if (credential.secondaryIds().contains(myvOrgId))
            gln = credential.primaryId();
    }
    if (gln.isEmpty())
        return;

    // Sends the person's id at the service, the GLN, the organisation and the card number, in this
    // order; all but the GLN and organisation come from the stored patient item and the card.
    emit myvAccessRequested(candidates.first().value(), gln, myvOrgId, card);
}

void ApplicationStore::createDossierForOrg(const QVariantMap &payload)
{
    // The payload holds personal data such as name, birth date and AHV number, hence the masked
    // form.
    qCDebug(applicationStoreLogging).noquote() << "Create dossier for org with data" << personallog::masked(payload);
    const QString cardNumber = text(payload, "cardNumber");

    domain::Patient dossierPatient;
    domain::HumanName name;
    // "Anna Maria" becomes two given names. An empty field gives a list with one empty name, as
    // split() keeps empty parts.
    name.setGiven(text(payload, "firstName").split(QLatin1Char(' ')).toVector());
    name.setFamily(text(payload, "lastName"));
    dossierPatient.setName({name});

    domain::Address address;
    address.setCity(text(payload, "city"));
    address.setPostalCode(text(payload, "zipCode"));
    // Fixed, because the payload is not asked for a country.
    address.setCountry(QStringLiteral("CH"));
    address.setLine({text(payload, "address")});
    dossierPatient.setAddress({address});

    // Text in another form, or a day such as 1980-02-30, gives an invalid date; it is not checked
    // here.
    dossierPatient.setBirthDate(QDate::fromString(text(payload, "birthDate"), QStringLiteral("yyyy-MM-dd")));
    dossierPatient.setActive(true);
    dossierPatient.setGender(text(payload, "gender"));
    // The card number is what ties the parts together: the consent below names the patient by the
    // same identifier, as no resource id is set here.
    dossierPatient.setIdentifier({domain::util::createAhvIdentifier(text(payload, "ahvNumber")),
                                  domain::util::createVekaNrIdentifier(cardNumber)});

    domain::Consent consent;
    domain::Reference patientReference;
    patientReference.setIdentifier(domain::util::createVekaNrIdentifier(cardNumber));
    consent.setPatient(patientReference);

    domain::Reference organisationReference;
    // The organisation is likewise named by an identifier under the service's own system, not by a
    // link to a resource.
    organisationReference.setIdentifier(domain::Identifier(constants::myvOrganizationSystem(), text(payload, "orgId")));
    domain::Consent::Actor actor;
    actor.setReference(organisationReference);
    consent.setActor(actor);

    // Purpose and action together state what is agreed to: the purpose carries the code PATADMIN,
    // the action CREATEDOSSIER.
    domain::Coding purpose;
    purpose.setSystem(QString::fromLatin1(ActReasonSystem));
    purpose.setCode(QStringLiteral("PATADMIN"));
    consent.setPurpose({purpose});

    domain::Coding actionCoding;
    actionCoding.setSystem(constants::consentActionSystem());
    actionCoding.setCode(QStringLiteral("CREATEDOSSIER"));
    domain::CodableConcept consentAction;
    consentAction.setCoding(actionCoding);
    consent.setAction({consentAction});

    // The consent is filled in completely before it is added. It travels inside the patient, so a
    // single signal carries both to whoever creates the dossier.
    dossierPatient.addContained(consent);
    emit createMyvDossierRequested(dossierPatient);
}
