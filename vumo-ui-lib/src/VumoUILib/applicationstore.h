#pragma once

// The single holder of the library's shared user-interface state: the
// search context (patient and its details, user profile, input, card,
// matching items). It changes only through dispatch, announces every change
// with a signal and then hands the action to its listeners.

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
    void errorADSwissAuthCode(QString error);

private:
    // Runs the reducer body of a type that has one.
    void reduce(const Actions::Action &action);

    void addMatchingItemToPatient(const QString &id);

    // Matching items that leave the map wait here until no announcement of
    // the map or of a preview is running, so no receiver reads a freed item.
    void dropItem(domain::Resource *item);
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
