#pragma once

// Practitioner profiles and their credentials, kept in memory and as one
// folder per profile under the data location; the user settings of the card
// and proxy switches; and the side effects of the store's actions.

#include "VumoUILib/actionlistener.h"
#include "VumoUILib/applicationstore.h"
#include "VumoUILib/configurationprofile.h"
#include "VumoUILib/credential.h"
#include "VumoUILib/model/systray/adswissviewmodel.h"
#include "VumoUILib/vumowebservice/certificateservice.h"
#include "VumoUILib/webservice/gethinclientstatus.h"

#include <j4-plugin-mediwincb/configuration.h>

#include <fhir/stu3/group.h>
#include <fhir/stu3/practitioner.h>

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

Q_DECLARE_LOGGING_CATEGORY(configurationRepositoryLogging)

class WebServiceProvider;

namespace task {
class CredentialAdditionADSwiss;
class CredentialAdditionMyvaccines;
} // namespace task

class ConfigurationRepository : public QObject, public ActionListener
{
    Q_OBJECT

public:
    // How the library reaches the network; stored as its name.
    enum ProxyType : qint32 {
        NoProxy = 0,
        SystemProxy = 1
    };
    Q_ENUM(ProxyType)

    // Which credentials filteredCredentials gives; an empty list places no
    // condition.
    struct CredentialFilter
    {
        // Profiles searched, in this order (a repeated id is searched again).
        QStringList profileIds;
        QStringList primaryIds;
        // Looks only at a credential's first secondary id; a credential
        // without any passes.
        QStringList secondaryIds;
        QStringList services;
    };

    // Creates the profiles folder when missing and watches it; registers
    // itself as the store's action listener. Reads no file.
    ConfigurationRepository(ApplicationStore *store, WebServiceProvider *provider);
    ~ConfigurationRepository() override;

    // Loads every profile folder, announces the card and proxy settings and
    // follows outside changes of the settings file.
    void initialize();

    // Carries out the side effects of an action the store has reduced:
    // profile edits, imports, registrations, the ADSwiss and MediWinCB flows
    // and the user settings. Types without a side effect are ignored quietly.
    void notify(const Actions::Action &action) override;

    // --- folders ---------------------------------------------------------------
    QString directory() const { return m_directory; }
    void setDirectory(const QString &directory) { m_directory = directory; }
    // The sub-folder "profiles" of the directory when there is one, else the
    // directory itself.
    QString profilesDirectory() const;
    QString settingsDirectory() const;

    // --- profile files ---------------------------------------------------------
    // Writes the profile's "credentials.json" (and the key files of its file
    // credentials) into the profile's own folder, replacing the file whole.
    void saveProfile(const QString &id);
    // Reads the profile's file and adds or replaces the profile in memory.
    void importProfile(const QString &id);
    // Imports every profile folder not yet known.
    void scanProfilesDirectory();
    void addExistingProfile(const QString &id, const ConfigurationProfile &profile);

    // --- editing ---------------------------------------------------------------
    // A new, empty profile with a fresh id; returns the id.
    QString createProfile(const QString &name);
    void setProfileName(const QString &id, const QString &name);
    // Makes the profile the only default one; rewrites every profile file.
    void setDefaultProfile(const QString &id);
    // With deleteFiles, also the profile's folder and its keychain
    // identities.
    void removeProfile(const QString &id, bool deleteFiles);
    void addProfileCredential(const QString &profileId, const Credential &credential);
    void removeProfileCredential(const QString &profileId, const QString &credentialId);
    void removeProfileCredential(const QString &profileId, const Credential &credential);
    bool findProfileCredential(const QString &profileId, const QString &credentialId, Credential &credential);
    void addZsrToProfile(const QString &profileId, const QString &zsr, const QString &name);
    void setMyvOrgInProfile(const QString &profileId, const QString &credentialId, const QString &organizationId,
                            const QString &organizationName, const QString &gln);
    // Takes over the secondary ids and name of the stored credential with the
    // same id, when its secondary ids differ.
    void updateProfileCredentialSecondaryIds(const QString &profileId, const Credential &credential);

    // --- queries ---------------------------------------------------------------
    // The stored profile; an id that is no profile gets an empty one.
    ConfigurationProfile &getProfileById(const QString &id);
    bool profileExists(const QString &id) const;
    QString profileName(const QString &id) const;
    // The ids of all profiles, in key order.
    virtual QStringList allProfiles() const;
    // The profile as a group of practitioners, one per credential; an empty
    // group for an id that is no profile.
    virtual domain::Group getProfileGroupById(const QString &id) const;
    // One group named "default" with a practitioner per credential of every
    // profile.
    virtual domain::Group getAllProfilesAsGroup() const;
    virtual QList<Credential> profileCredentials(const QString &id) const;
    virtual QList<Credential> allCredentials() const;
    QList<Credential> filteredCredentials(const CredentialFilter &filter);

    // --- PKCS#12 import and export -------------------------------------------------
    // Probes the file on the thread pool: a file that needs a password asks
    // for one, any other goes on to the import with an empty password.
    void startImportCredentials(const QString &profileId, const QString &service, const QString &filePath);
    // Unpacks the file on the thread pool and adds the credential to the
    // profile; the dialog is told the import finished in any case.
    void importCredentialsFromFile(const QString &profileId, const QString &service, const QString &filePath,
                                   const QString &password);
    void exportCredential(const QString &profileId, const QString &credentialId);
    void exportCredential(const QString &profileId, const Credential &credential);

    // --- user settings -----------------------------------------------------------
    bool openPatientOnCard() const;
    bool openSearchBarOnCard() const;
    // The switch of the current card-reader type.
    bool writeVekaNumberToKeyboardOnCard() const;
    ProxyType proxyType() const;
    void setOpenPatientOnCard(bool value);
    void setOpenSearchBarOnCard(bool value);
    void setWriteVekaNumberToKeyboardOnCard(bool value);
    void setProxyType(ProxyType type);
    // What the card switches read as while they are not stored.
    void setOpenPatientOnCardDefault(bool value) { openPatientOnCardDefault = value; }
    void setOpenSearchBarOnCardDefault(bool value) { openSearchBarOnCardDefault = value; }
    // Follows the type of the card reader in use.
    void onReaderStatusChanged(const QString &status, const QString &type, const QString &message);

    // --- search ----------------------------------------------------------------
    // Offers every profile whose name contains the text (letter case ignored)
    // as a matching user, in id order; an empty text offers none.
    void onSetInput(const QString &input) const;
    // Makes the profile the user profile; ids of other items are no profile.
    void onSetItemById(const QString &id) const;

    // --- MediWinCB and the HIN client ------------------------------------------
    // Both answers come back through the provider's signals.
    void requestMediWinCBConfiguration() const;
    void requestHinClientStatus() const;
    // The HIN client's status first, then the MediWinCB configuration.
    void requestServicesConfigurations() const;
    // Publishes the folder (made absolute) with its standard input and output
    // folders; the service answers with the configuration in force.
    void sendMediWinCBConfiguration(const QString &location) const;
    // Copies the communication files into the communication folder and
    // publishes the folders the installer settled.
    void installADSwissEZuweisung() const;
    // Makes the identity the local HIN client's active one; the outcome
    // reaches only the log.
    void activateHinId(const QString &hinId);
    bool hinClientAvailable() const;
    bool mediWinCBSoftwareFound() const;
    // Stores the configuration and announces its three display texts.
    void handleMediWinCBConfigurationReceived(j4plugin::mediwincb::Configuration configuration);
    // Announces a change of the status only.
    void handleHinClientStatusReceived(HinClientStatus status);

    // --- vaccination-record registration ----------------------------------------
    // Asks the vendor whether this device is registered for the GLN; only
    // for the vaccination-record service.
    void requestRegistrationState(const QString &gln, const QString &service);
    // Registers the device, enrols the certificate, stores the credential in
    // the profile and fetches the practitioner's organisations.
    void startMyvRegistration(const QString &gln, const QString &code, const QString &profileId);
    // Fetches the organisations of a stored credential again.
    void startMyvRepair(const QString &profileId, Credential credential);

    // --- ADSwiss -----------------------------------------------------------------
    // One inquiry at the local HIN client at once, then one per tick of the
    // task timer.
    void startAdSwissCredentialDialog();
    // Starts an inquiry for the HIN client's identities unless one runs.
    void updateCredentialAdditionADSwissTask();
    // Exchanges the authorization code for an access token, then looks the
    // practitioner up for GLN and name. The verifier is the sign-in's PKCE
    // verifier (none: not sent).
    void getADSwissAccessToken(const QString &profileId, const QString &hinId, const QString &authCode,
                               const QString &codeVerifier = QString());
    // Stores the token as a credential of the profile and ends the polling.
    void addAdSwissSecretToProfile(const QString &profileId, const QString &token, const QString &gln,
                                   const QString &hinId, const QDateTime &expirationDate, const QString &name);
    // Runs (every 5 s) while the ADSwiss dialog polls the HIN client.
    const QTimer &adSwissTaskTimer() const { return m_adSwissTaskTimer; }

signals:
    void loginSucceeded(QString name);
    void profileCreated(QString id);
    void profileAdded(QString id);
    void profileUpdated(QString id);
    void profileDeleted(QString id);
    void openPatientOnCardChanged(bool openPatientOnCard);
    void openSearchBarOnCardChanged(bool openSearchBarOnCard);
    void writeVekaNumberToKeyboardOnCardChanged(bool writeVekaNumberToKeyboardOnCard);
    void proxyTypeChanged(ConfigurationRepository::ProxyType proxyType);
    void credentialAdditionADSwissStateChanged(ADSwissViewModel::ADSwissCredentialState state);
    void localHinIdsChanged(QVariantList identities);
    void hinContactProgress(QString progress);
    void hinContactError(QString error);
    void hinClientError(QString error);
    void newADSwissAccessToken(QString token, QDateTime expirationDate);
    void detailsForHinIdFound(QString hinId, QString gln, QString name);
    void mediWinCBInstallationStatusChanged(QString status);
    void hinClientStatusChanged();
    void aekComLocationChanged(QString location);
    void eZuweisungInstallationStatusChanged(QString status);

public:
    // Told when a PKCS#12 import added nothing, with the reason for the
    // user, before the store hears that the import finished. A handler, not
    // a signal: the class's signals are a fixed interface.
    using ImportRefusedHandler =
        std::function<void(const QString &profileId, const QString &service, const QString &reason)>;
    void setImportRefusedHandler(ImportRefusedHandler handler) { m_importRefused = std::move(handler); }

private:
    void refuseImport(const QString &profileId, const QString &service, const QString &reason) const
    {
        if (m_importRefused)
            m_importRefused(profileId, service, reason);
    }

    // Reads a stored profile and watches its folder; false when there is no
    // profile file to read.
    bool readProfile(const QString &id, ConfigurationProfile &profile);
    void onDirectoryChanged(const QString &path);
    void onFileChanged(const QString &path);
    void watchSettingsFile();
    void onSettingsFolderChanged();
    void onSettingsFileChanged();
    // Removes the keychain identity a credential refers to; true when there
    // is none or it is gone now.
    bool deleteKeychainIdentity(const Credential &credential) const;
    // The folder of a profile, or empty when the id is no plain folder name.
    QString profilePath(const QString &id) const;

    QMap<QString, ConfigurationProfile> profiles;
    QString m_directory;
    QFileSystemWatcher profileWatcher;
    ApplicationStore *m_store;
    WebServiceProvider *m_provider;

    bool openPatientOnCardDefault = true;
    bool openSearchBarOnCardDefault = true;
    QString readerType;
    bool writeVekaNumberToKeyboardOnCardDefault = false;

    // The settings file and what was last announced of its card switches, so
    // an outside change of the file reaches the user interface.
    QFileSystemWatcher *settingsWatcher = nullptr;
    QString settingsFile;
    bool announcedOpenPatientOnCard = true;
    bool announcedOpenSearchBarOnCard = true;

    void dispatch(const Actions::Action &action) const;
    void dispatchRegistrationStatus(const QVariantMap &status) const;
    void dispatchDialogPage(Actions::CredentialAdditionMyvaccinesState::State state) const;
    void publishMediWinCBFolders(const QString &communicationFolder, const QString &inputFolder,
                                 const QString &outputFolder) const;
    void startRegistration(const QVariantMap &payload);
    void startRepair(const QVariantMap &payload);
    // A vaccination-record task of the repository: the working page with the
    // message, and the organisation step's outcomes shown, success on the page given.
    task::CredentialAdditionMyvaccines *createMyvTask(
        const QString &profileId, const QString &workingMessage,
        Actions::CredentialAdditionMyvaccinesState::State organizationsPage);
    void onAdSwissPractitionerFound(const QString &hinId, const domain::Practitioner &practitioner);

    QTimer m_adSwissTaskTimer;
    // The running inquiry at the HIN client; at most one.
    task::CredentialAdditionADSwiss *m_credentialAdditionADSwiss = nullptr;
    certificate::CertificateService m_certificateService;
    j4plugin::mediwincb::Configuration m_mediWinCBConfiguration;
    // Nothing is known of the client until its first answer.
    HinClientStatus m_hinClientStatus = NotAvailable;
    ImportRefusedHandler m_importRefused;
};
