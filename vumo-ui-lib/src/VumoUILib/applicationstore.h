#pragma once

// The single holder of the library's shared user-interface state: the
// search context (patient and its details, user profile, input, card,
// matching items). It changes only through dispatch, announces every change
// with a signal and then hands the action to its listeners.

#include "VumoUILib/actionrequest.h"
#include "VumoUILib/actions.h"
#include "VumoUILib/credential.h"

#include <fhir/stu3/consent.h>
#include <fhir/stu3/coverage.h>
#include <fhir/stu3/group.h>
#include <fhir/stu3/identifier.h>
#include <fhir/stu3/immunizationrecommendation.h>
#include <fhir/stu3/organization.h>
#include <fhir/stu3/patient.h>
#include <fhir/stu3/resource.h>

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QVector>

#include <memory>
#include <vector>

class ActionListener;
class ApplicationModel;
class ConfigurationRepository;
class ConfigurationService;
class SettingService;

const QLoggingCategory &applicationStoreLogging();

// Identity of the store's list entries: which stored entry a new value replaces.
namespace context {
class Provider;
}

namespace domain {
bool operator==(const Coverage &left, const Coverage &right);
bool operator==(const ImmunizationRecommendation &left, const ImmunizationRecommendation &right);
bool operator==(const Patient &left, const Patient &right);
bool operator==(const Resource &left, const Resource &right);
// Same patient-reference identifier and same actor-reference identifier.
bool operator==(const Consent &left, const Consent &right);
} // namespace domain

class ApplicationStore : public QObject
{
    Q_OBJECT

public:
    // Which context value was set; the history's last entry names the most recent.
    enum class ContextSetting : qint32 {
        User = 0,
        Patient = 1
    };

    // Keeps the references without calling them: the composition root builds
    // the referenced objects after the store.
    ApplicationStore(ConfigurationService &configurationService, ConfigurationRepository &configurationRepository,
                     SettingService &settingService, ApplicationModel &applicationModel, QObject *parent = nullptr);
    ~ApplicationStore() override;

    void initialize();
    // Empties the matching items and adds the profiles and the card patient
    // again unless a user or a patient has been set.
    void clearMatchingItems();

    // Reduces the action, then hands it to every listener in registration
    // order. Synchronous and re-entrant.
    void dispatch(const Actions::Action &action);

    // No duplicate check; the store does not own the listener.
    void registerActionListener(ActionListener *listener);
    // In registration order.
    QList<ActionListener *> listeners() const { return actionListeners; }
    void notifyListeners(const Actions::Action &action);

    // The operations the reducer bodies run.
    void setInput(const QString &input);
    void setCardNumber(const QString &cardNumber);
    void previewItem(const QString &id);
    void setItem(const QString &id);
    void setPatient(const domain::Patient &patient);
    void setUserProfile(const domain::Group &group);
    void clearPatient();
    void clearUser();
    void resetLastContextSetting();
    // Replaces or appends the details, then merges identifiers and
    // administrative data into the current patient.
    void updatePatientDetails(const domain::Patient &patient);
    void updatePatientIdentifier(QVector<domain::Identifier> identifiers);
    void updatePatientAdminData(const domain::Patient &patient);
    void clearPatientData();
    // Stores a copy of the resource under the id, replacing what was there.
    void addItem(const QString &id, const domain::Resource &resource);

    // --- Following the shared context ------------------------------------------
    // Connects the provider's signals to the store's slots; made once by the
    // composition root, before the context is followed.
    void reconnectToContextProvider(context::Provider &provider);
    // A card content whose JSON form equals the stored one is ignored.
    void setCardContent(const domain::Patient &patient);
    void addItems(const QVector<domain::Resource *> &items);
    // Stored under the given id, whatever the resource's own id.
    void updateItem(const QString &id, const domain::Resource &item);
    void deleteItem(const QString &id);
    void addCoverageForPatient(const domain::Coverage &coverage);
    void updatePatientConsents(const domain::Consent &consent);
    void addRecommendationForPatient(const domain::ImmunizationRecommendation &recommendation);
    // Connected to the configuration repository's profile signals: sets the
    // changed profile (or, while no named profile is chosen, the group of
    // all profiles) and announces the credentials to publish.
    void onProfileChanged(const QString &id);
    void handleActions(QVector<ActionRequest> requests);
    // The answer of the HIN authorisation through the "vumo" URL scheme.
    void handleCustomUrl(const QUrl &url);

    // --- Vaccination record -------------------------------------------------------
    void openDossier();
    void openMyvDossierAsOrg(const QString &gln, const QString &organization);
    void updateGrantedCredentials();
    void updatePossibleOrganizations();

    // --- Registry lookups of the ZSR credential dialog -----------------------------
    // Each answers later with its signal; a failed lookup answers nothing.
    void zsrCredentialDialogGetZsrFromGln(const QString &gln);
    void zsrCredentialDialogGetNameFromZsr(const QString &zsr);

    // The matching item under the id (still owned by the store), or null.
    domain::Resource *getItemById(const QString &id) const;
    // The credentials of the current profile; all credentials while the
    // profile is the group of all profiles ("default") or has no name.
    QVector<Credential> getAvailableCredentials() const;

signals:
    void matchingItemsChanged(QMap<QString, domain::Resource *> items);
    void previewItemChanged(domain::Resource *item);
    void userProfileChanged(domain::Group group);
    void availableCredentialsChanged(QVector<Credential> credentials);
    void patientChanged(domain::Patient patient);
    void patientCoveragesChanged(QList<domain::Coverage> coverages);
    void patientDataChanged(QList<domain::Patient> patients);
    void patientInsurerChanged(domain::Organization organization);
    void patientImmunizationRecommendationsChanged(QList<domain::ImmunizationRecommendation> recommendations,
                                                   domain::Patient patient);
    void grantedCredentialsChanged(QList<Credential> grantedCredentials);
    void patientConsentsChanged(QList<domain::Consent> consents);
    void possibleOrganizationsChanged(QVector<Credential> credentials);
    void createMyvDossierRequested(domain::Patient patient);
    void myvAccessRequested(QString myvId, QString gln, QString org, QString card);
    void patientCleared();
    void userCleared();
    void inputChanged(QString input);
    void cardNumberChanged(QString cardNumber);
    void cardContentChanged(domain::Patient patient);
    void credentialAddedMyvaccinesStateChanged(QString status);
    void registrationStateChanged(QString gln, QVariantMap state);
    void registrationStarted(QString gln);
    void importCredentialsPasswordAsked(QString profileId, QString service);
    void importCredentialsFinished(QString profileId, QString service);
    void zsrDialogZsrForGlnChanged(QString zsr);
    void zsrDialogNameForZsrChanged(QString name);
    void clearZsrDialog();
    void serviceAvailabilityChanged(bool available, QString message);
    void myvAccessibilityChanged(bool accessible);
    void myvAccessibleStatusMessageChanged(QString message);
    void readerStatusChanged(QString status, QString type, QString message);
    void openExternalUrl(QUrl url, QString gln);
    void checkForUpdates();
    void openBrowser(QUrl url, QString id, QStringList headers);
    void closeBrowser(QString id);
    void newADSwissAuthCode(QString authCode, QString state);
    void errorADSwissAuthCode(QString error, QString state);

protected:
    // Makes the keychain identity the one presented to the address; false
    // when it could not. A seam for tests, which record the calls.
    virtual bool preferIdentityForUrl(const QString &url, const QByteArray &persistentReference);

private slots:
    void onContextProviderServiceAvailableChanged(bool available, const QString &message);
    void onContextProviderCardContentChanged(const domain::Patient &patient);
    void onContextProviderItemAdded(const QString &id, domain::Resource *item);
    void onContextProviderItemsAdded(const QVector<domain::Resource *> &items);
    void onContextProviderItemUpdates(const QString &id, domain::Resource *item);
    void onContextProviderItemDeleted(const QString &id);
    void onContextProviderItemCleared();
    void onContextProviderPatientCoverageFound(const domain::Coverage &coverage);
    void onContextProviderPatientDetailsFound(const domain::Patient &patient);
    void onContextProviderPatientConsentFound(const domain::Consent &consent);
    void onContextProviderPatientInsurerFound(const domain::Organization &organization);
    void onContextProviderPatientImmunizationRecommendationFound(
        const domain::ImmunizationRecommendation &recommendation);
    void onContextProviderActionsChanged(QVector<ActionRequest> actions);

private:
    // Runs the reducer body of a type that has one.
    void reduce(const Actions::Action &action);
    // Bodies of the registration, reader, account and vaccination-record
    // actions.
    void reduceServiceAction(const Actions::Action &action);
    void grantAccessToMyvOrg(const QVariantMap &payload);
    void createDossierForOrg(const QVariantMap &payload);

    // Reactions to the store's own signals, connected first by the constructor.
    void onCardContentChanged(const domain::Patient &card);
    void onInputChanged(const QString &text);
    void onUserProfileChanged(const domain::Group &group);
    void onUserCleared();

    void addMatchingItemToPatient(const QString &id);

    // Matching items that leave the map wait here until no announcement of
    // the map or of a preview is running, so no receiver reads a freed item.
    void dropItem(domain::Resource *item);
    // Puts the store-owned copy under the id; the item it replaces is dropped.
    void storeItem(const QString &id, domain::Resource *copy);
    void emitMatchingItemsChanged();
    void emitPreviewItemChanged(domain::Resource *item);
    void releaseDroppedItems();

    QMap<QString, domain::Resource *> matchingItems;
    domain::Group userProfile;
    domain::Patient patient;
    QList<domain::Coverage> patientCoverages;
    QList<domain::Patient> patientData;
    QList<domain::ImmunizationRecommendation> patientImmunizationRecommendations;
    QList<domain::Consent> patientConsents;
    QString input;
    QString cardNumber;
    domain::Patient cardContent;
    QList<ActionListener *> actionListeners;
    QList<ContextSetting> contextSettings;
    ConfigurationService &configurationService;
    ConfigurationRepository &configurationRepository;
    SettingService &settingService;
    ApplicationModel &applicationModel;

    std::vector<std::unique_ptr<domain::Resource>> droppedItems;
    int announcing = 0;
};
