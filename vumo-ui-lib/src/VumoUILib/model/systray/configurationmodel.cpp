/*
 * Translates reports about profiles, vaccination registration, settings and the ADSwiss login into
 * setter calls on the view models the tray pages read. Each profile becomes one row with three
 * credential lists, whose expiry texts and flags are computed at that moment and do not advance
 * until the profile is reported again. Registration reports change single keys of a status map and
 * mirror the same values in separate properties, so both have to be written together.
 * Authorization answers are compared with a state that expectADSwissAuthState must have stored
 * beforehand.
 */
#include <VumoUILib/model/systray/configurationmodel.h>

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/model/systray/credentialslistmodel.h>

#include <VumoUILib/controller/secretlog.h>

#include <QLocale>

Q_LOGGING_CATEGORY(configurationModelLogging, "ch.orlaxe.vumo.vumoui.configurationmodel")

ConfigurationModel::ConfigurationModel(QObject *parent)
    : QObject(parent),
      m_profilesViewModel(new ProfilesViewModel(this)),
      m_servicesViewModel(new ServicesViewModel(this)),
      m_settingsViewModel(new SettingsViewModel(this))
{
}

// The three view models and the credential lists were created with this object as parent, so the
// QObject base destructor deletes them; deleting them here as well is not needed.
ConfigurationModel::~ConfigurationModel() = default;

// --- profiles ------------------------------------------------------------------

void ConfigurationModel::addProfile(const QString &id, const ConfigurationProfile &profile)
{
    // Adding and updating share one path, so a caller need not know whether the row for this id
    // exists already.
    addOrUpdateProfile(id, profile);
}

// Walks the credentials once, turns each into a display row and sorts it by service into one of
// three fresh lists. A profile without credentials still gets three lists, all empty, which
// replace whatever the row showed before.
void ConfigurationModel::addOrUpdateProfile(const QString &id, const ConfigurationProfile &profile)
{
    qCDebug(configurationModelLogging) << "Add/Update profile id" << id << ", name:" << profile.name;

    auto *myvCredentials = new CredentialsListModel(this);
    auto *vekaCredentials = new CredentialsListModel(this);
    auto *adswissCredentials = new CredentialsListModel(this);

    for (const Credential &credential : profile.credentials) {
        CredentialsListModel::CredentialItem item;
        item.credentialId = credential.id();
        item.service = credential.service();
        item.identifier = credential.primaryId();
        item.name = credential.subjectName();
        const QStringList secondaryIds = credential.secondaryIds();
        // The list may be empty, and first() must not be called on an empty list; the secondary
        // identifier then stays an empty text. Further secondary ids are not shown.
        if (!secondaryIds.isEmpty())
            item.secondaryIdentifier = secondaryIds.first();
        item.secondaryName = credential.secondaryName();

        // A credential without an expiry date counts as expired.
        const QDateTime expiry = credential.expirationDate();
        // Without a valid date the text stays empty, so such a row is marked expired but shows no
        // date.
        if (expiry.isValid())
            item.expirationDate = QLocale().toString(expiry, QLocale::ShortFormat);
        // The limit itself counts as expired: a credential that ends exactly now is no longer
        // current.
        item.expired = !expiry.isValid() || expiry <= QDateTime::currentDateTime();
        // An expired credential also has this flag set, so a page that tells the two apart must
        // look at expired first. Example: on 1 March the limit is 1 April, so an expiry on 20
        // March gives aboutToExpire true and expired false, while one on 20 April gives false for
        // both.
        item.aboutToExpire = !expiry.isValid() || expiry < QDateTime::currentDateTime().addMonths(1);

        const QString &service = credential.service();
        // The service decides which list gets the row. A credential of a service not named in this
        // chain is dropped, and the check for a missing organisation applies to this first service
        // alone; rows of the others keep broken at false.
        if (service == VumoUILib::buildconstants::myvServiceKey()) {
            // Without its organisation the certificate cannot be used yet.
            if (credential.secondaryName().isEmpty()) {
                item.broken = true;
                const QDateTime effective = credential.effectiveDate();
                // secsTo is positive when the effective date lies ahead: a start in 10 seconds
                // gives 10 and the "Effective at" text. A past date gives a negative number and an
                // invalid date gives 0, so both fall to "Organization missing".
                if (QDateTime::currentDateTime().secsTo(effective) >= 1)
                    item.brokenMessage = tr("Effective at %1").arg(QLocale::system().toString(effective, QLocale::ShortFormat));
                else
                    item.brokenMessage = tr("Organization missing");
            }
            myvCredentials->addItem(item);
        } else if (service == QLatin1String("VeKa")) {
            vekaCredentials->addItem(item);
        } else if (service == QLatin1String("ADSwiss")) {
            adswissCredentials->addItem(item);
        }
    }

    // The lists are handed over after the loop has filled them, so a page that binds to the row
    // finds complete lists instead of watching them grow credential by credential.
    m_profilesViewModel->profilesListModel()->addOrUpdateItem(id, profile.name, myvCredentials, vekaCredentials,
                                                             adswissCredentials, profile.isDefault);
}

void ConfigurationModel::updateProfile(const QString &id, const ConfigurationProfile &profile)
{
    addOrUpdateProfile(id, profile);
}

void ConfigurationModel::removeProfile(const QString &id)
{
    qCDebug(configurationModelLogging) << "Remove profile id" << id;
    m_profilesViewModel->profilesListModel()->removeItemById(id);
}

// --- vaccination-record registration and import --------------------------------

void ConfigurationModel::credentialAdditionMyvaccinesStateChanged(const QString &status)
{
    qCDebug(configurationModelLogging) << "credentialAdditionMyvaccinesStateChanged(" << status << ")";
    m_servicesViewModel->myVaccinesViewModel()->setCredentialAdditionStatus(status);
}

// Raises the flag that registrationAvailable and registrationNotFound lower again; a check that is
// started must therefore end in one of these two reports.
void ConfigurationModel::registrationCheckStarted()
{
    m_servicesViewModel->myVaccinesViewModel()->setRegistrationCheckRunning(true);
}

void ConfigurationModel::registrationStatusMessageChanged(const QString &message)
{
    MyVaccinesViewModel *model = m_servicesViewModel->myVaccinesViewModel();
    // A copy of the map is changed in one key and written back, so the other keys, such as
    // "registered", keep their values. Building a new map here would lose them.
    QVariantMap status = model->registrationStatus();
    status.insert(QStringLiteral("message"), message);
    model->setRegistrationStatus(status);
    // The message is also a property of its own, which setRegistrationStatus does not touch.
    // Leaving out either call would let the two show different texts.
    model->setRegistrationStatusMessage(message);
}

// Sets the positive result in the map and in the separate property, leaving the other keys of the
// map as they were.
void ConfigurationModel::registrationAvailable()
{
    qCDebug(configurationModelLogging) << "registrationAvailable()";
    MyVaccinesViewModel *model = m_servicesViewModel->myVaccinesViewModel();
    QVariantMap status = model->registrationStatus();
    status.insert(QStringLiteral("registered"), true);
    model->setRegistrationStatus(status);
    model->setRegistered(true);
    // The running flag falls last, so a page that reacts to the end of the check already reads the
    // new result.
    model->setRegistrationCheckRunning(false);
}

// Mirror of registrationAvailable with the same order: result first, end of the check last.
void ConfigurationModel::registrationNotFound()
{
    qCDebug(configurationModelLogging) << "registrationNotFound()";
    MyVaccinesViewModel *model = m_servicesViewModel->myVaccinesViewModel();
    QVariantMap status = model->registrationStatus();
    status.insert(QStringLiteral("registered"), false);
    model->setRegistrationStatus(status);
    model->setRegistered(false);
    model->setRegistrationCheckRunning(false);
}

// Turns the map into a list of small maps, since the page needs id and name side by side. Example:
// {"9": "Praxis A", "10": "Praxis B"} gives first orgId "10", then orgId "9", because the keys
// compare as text. An empty map gives an empty list and so removes the former choices.
void ConfigurationModel::registrationOrganizationsChanged(const QVariantMap &organizations)
{
    QVariantList list;
    for (auto it = organizations.cbegin(); it != organizations.cend(); ++it)
        list << QVariantMap{{QStringLiteral("orgId"), it.key()}, {QStringLiteral("orgName"), it.value().toString()}};
    m_servicesViewModel->myVaccinesViewModel()->setAvailableOrganizations(list);
}

void ConfigurationModel::registrationCredentialIdChanged(const QString &credentialId)
{
    m_servicesViewModel->myVaccinesViewModel()->setRegistrationCredentialId(credentialId);
}

// Example: a state with message "Found", availableOrgs {"7": "Praxis"} and registered true sets
// the message, lists the one organisation, leaves the credential id alone and finishes with
// registrationAvailable.
void ConfigurationModel::applyRegistrationState(const QVariantMap &state)
{
    // A state without a message yields an empty text, which clears the message of the state
    // before.
    registrationStatusMessageChanged(state.value(QStringLiteral("message")).toString());
    if (state.value(QStringLiteral("checkRunning")).toBool())
        registrationCheckStarted();
    // The organisations and the credential id are replaced when their key is present; a state
    // without the key keeps the former value, unlike one that carries an empty value.
    if (state.contains(QStringLiteral("availableOrgs")))
        registrationOrganizationsChanged(state.value(QStringLiteral("availableOrgs")).toMap());
    if (state.contains(QStringLiteral("credentialId")))
        registrationCredentialIdChanged(state.value(QStringLiteral("credentialId")).toString());
    // This branch comes last because it ends the check: by then the message, organisations and
    // credential id of the same state are in place. A missing "registered" key reads as false and
    // counts as not found.
    if (state.value(QStringLiteral("registered")).toBool())
        registrationAvailable();
    else
        registrationNotFound();
}

void ConfigurationModel::importCredentialsPasswordAsked(const QString &, const QString &service)
{
    // The view model holds one password flag for this service, not one per profile, which is why
    // the profile id is ignored. Other services change nothing.
    if (service == VumoUILib::buildconstants::myvServiceKey())
        m_servicesViewModel->myVaccinesViewModel()->setImportAskPassword(true);
}

void ConfigurationModel::importCredentialsFinished(const QString &, const QString &service)
{
    // Lowers the flag raised by importCredentialsPasswordAsked, so that the next request for a
    // password is again a change and gets announced.
    if (service == VumoUILib::buildconstants::myvServiceKey())
        m_servicesViewModel->myVaccinesViewModel()->setImportAskPassword(false);
}

void ConfigurationModel::importCredentialsRefused(const QString &, const QString &service, const QString &reason)
{
    // The refusal is passed on as a signal and not stored here, so a page that is not connected at
    // this moment does not learn of it later. The password flag stays as it is.
    if (service == VumoUILib::buildconstants::myvServiceKey())
        emit m_servicesViewModel->myVaccinesViewModel()->importRefused(reason);
}

// --- ZSR dialog ------------------------------------------------------------------

void ConfigurationModel::onZsrDialogZsrForGlnChanged(const QString &zsr)
{
    VeKaViewModel *model = m_servicesViewModel->veKaViewModel();
    model->setSearchFinished(true);
    // An empty number is the answer "nothing found". It is still written below, so a number from
    // an earlier search does not remain beside the negative result.
    model->setZsrFound(!zsr.isEmpty());
    model->setZsr(zsr);
}

void ConfigurationModel::onZsrDialogNameForZsrChanged(const QString &name)
{
    m_servicesViewModel->veKaViewModel()->setName(name);
}

// --- settings and status lights --------------------------------------------------

void ConfigurationModel::onOpenPatientOnCardChanged(bool openPatientOnCard)
{
    m_settingsViewModel->setSwitchToPatientOnCard(openPatientOnCard);
}

void ConfigurationModel::onOpenSearchBarOnCardChanged(bool openSearchBarOnCard)
{
    m_settingsViewModel->setOpenSearchBarOnCard(openSearchBarOnCard);
}

void ConfigurationModel::onWriteVekaNumberToKeyboardOnCardChanged(bool writeVekaNumberToKeyboardOnCard)
{
    m_settingsViewModel->setWriteVekaNumberToKeyboardOnCard(writeVekaNumberToKeyboardOnCard);
}

void ConfigurationModel::onProxyTypeChanged(ConfigurationRepository::ProxyType proxyType)
{
    // The switch turned off first, so the page never sees both on.
    switch (proxyType) {
    case ConfigurationRepository::SystemProxy:
        m_settingsViewModel->setUseNoProxy(false);
        m_settingsViewModel->setUseSystemProxy(true);
        break;
    case ConfigurationRepository::NoProxy:
        m_settingsViewModel->setUseSystemProxy(false);
        m_settingsViewModel->setUseNoProxy(true);
        break;
    }
}

void ConfigurationModel::onServiceAvailabilityChanged(bool available, const QString &message)
{
    m_settingsViewModel->setContextStatus(available ? QStringLiteral("ok") : QStringLiteral("error"));
    m_settingsViewModel->setContextStatusMessage(message);
}

void ConfigurationModel::onMyvAccessibilityChanged(bool accessible)
{
    m_settingsViewModel->setMyvaccinesStatus(accessible ? QStringLiteral("ok") : QStringLiteral("error"));
}

void ConfigurationModel::onMyvAccessibleStatusMessageChanged(const QString &message)
{
    m_settingsViewModel->setMyvaccinesStatusMessage(message);
}

void ConfigurationModel::onReaderStatusChanged(const QString &status, const QString &type, const QString &message)
{
    m_settingsViewModel->setReaderStatus(status);
    m_settingsViewModel->setReaderStatusType(type);
    m_settingsViewModel->setReaderStatusMessage(message);
}

void ConfigurationModel::onClearZsrDialog()
{
    // Returns the dialog to its state before a search, dropping the values the two ZSR reports
    // above have written.
    m_servicesViewModel->veKaViewModel()->reset();
}

// --- ADSwiss dialog ----------------------------------------------------------------

void ConfigurationModel::expectADSwissAuthState(const QString &state)
{
    // Has to run before the answer to the request arrives. With "abc" stored, an answer with state
    // "abc" passes and one with "xyz" is refused. The handlers test for an empty stored state
    // separately, as otherwise an answer without a state would equal it and pass.
    m_expectedAuthState = state;
}

void ConfigurationModel::onNewADSwissAccessToken(const QString &token, const QDateTime &expirationDate)
{
    // The token goes to the log through secretForLog and not directly; keep this when changing the
    // message.
    qCDebug(configurationModelLogging) << "onNewADSwissAccessToken() token:" << secretForLog(token);
    ADSwissViewModel *model = m_servicesViewModel->adSwissViewModel();
    model->setToken(token);
    model->setExpirationDate(expirationDate);
}

void ConfigurationModel::onErrorADSwissAuthCode(const QString &error, const QString &state)
{
    // Any web page can open the redirect address: an error that does not
    // answer the open request leaves the dialog as it is.
    if (m_expectedAuthState.isEmpty() || state != m_expectedAuthState) {
        qCWarning(configurationModelLogging)
            << "onErrorADSwissAuthCode() dropped an error that does not answer the open request";
        return;
    }
    qCDebug(configurationModelLogging) << "onErrorADSwissAuthCode() error:" << error;
    m_servicesViewModel->adSwissViewModel()->setAuthCodeError(error);
}

void ConfigurationModel::onNewADSwissAuthCode(const QString &code, const QString &state)
{
    ADSwissViewModel *model = m_servicesViewModel->adSwissViewModel();
    // The redirect address can be opened by anyone: only the answer to our
    // own open request is taken.
    if (m_expectedAuthState.isEmpty() || state != m_expectedAuthState) {
        qCWarning(configurationModelLogging)
            << "onNewADSwissAuthCode() dropped an authorization code that does not answer the open request";
        model->setAuthCodeError(tr("The answer does not belong to this authorization request."));
        return;
    }
    qCDebug(configurationModelLogging) << "onNewADSwissAuthCode() code:" << secretForLog(code) << "state:" << secretForLog(state);
    model->setAuthCode(code);
    // An accepted code clears the error text that an earlier refused or failed answer may have
    // left.
    model->setAuthCodeError(QString());
}

void ConfigurationModel::onLocalHinIdsChanged(const QVariantList &identities)
{
    qCDebug(configurationModelLogging) << "onLocalHinIdsChanged() ids:" << identities;
    ADSwissViewModel *model = m_servicesViewModel->adSwissViewModel();
    // A list of identities has arrived, so an earlier client error no longer applies and is
    // cleared first.
    model->setHinClientError(QString());
    model->setHinIdentities(identities);

    QString active;
    // The loop runs to the end on purpose of the last match winning. Example: A is active but not
    // authenticated, B and C are both, so the result is C. If no entry qualifies, active stays
    // empty and the former identity is cleared.
    for (const QVariant &entry : identities) {
        const QVariantMap identity = entry.toMap();
        if (identity.value(QStringLiteral("active")).toBool()
            && identity.value(QStringLiteral("authenticated")).toBool())
            active = identity.value(QStringLiteral("name")).toString();
    }
    // Set after the list, so a page that reacts to the new name finds it among the identities.
    model->setActiveHinIdentity(active);
}

void ConfigurationModel::onCredentialAdditionADSwissStateChanged(ADSwissViewModel::ADSwissCredentialState state)
{
    m_servicesViewModel->adSwissViewModel()->setExternalState(state);
}

void ConfigurationModel::onHinContactProgress(const QString &progress)
{
    m_servicesViewModel->adSwissViewModel()->setHinContactProgress(progress);
}

void ConfigurationModel::onHinContactError(const QString &error)
{
    m_servicesViewModel->adSwissViewModel()->setHinContactError(error);
}

void ConfigurationModel::onHinClientError(const QString &error)
{
    qCDebug(configurationModelLogging) << "onHinClientError() error:" << error;
    m_servicesViewModel->adSwissViewModel()->setHinClientError(error);
}

void ConfigurationModel::onDetailsForHinIdFound(const QString &hinId, const QString &gln, const QString &name)
{
    qCDebug(configurationModelLogging) << "onDetailsForHinIdFound() hinId:" << hinId << "GLN" << gln << "Name" << name;
    ADSwissViewModel *model = m_servicesViewModel->adSwissViewModel();
    // Details can arrive after the user's identity has changed. Comparing with the identity chosen
    // in onLocalHinIdsChanged keeps the GLN and name of one identity from appearing under another.
    if (model->activeHinIdentity() != hinId)
        return;
    model->setGln(gln);
    model->setName(name);
}
