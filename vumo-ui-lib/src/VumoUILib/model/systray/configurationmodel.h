#pragma once

// The root of the tray popup's configuration pages. It keeps no page state of
// its own: every operation turns a report of the store or of the
// configuration classes into values of the profile list, the service view
// models or the settings view model, and returns. The composition root
// connects the reports to these plain member functions.

#include <VumoUILib/configurationprofile.h>
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/model/systray/adswissviewmodel.h>
#include <VumoUILib/model/systray/profilesviewmodel.h>
#include <VumoUILib/model/systray/servicesviewmodel.h>
#include <VumoUILib/model/systray/settingsviewmodel.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

Q_DECLARE_LOGGING_CATEGORY(configurationModelLogging)

class ConfigurationModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ProfilesViewModel *profilesViewModel READ profilesViewModel CONSTANT)
    Q_PROPERTY(ServicesViewModel *servicesViewModel READ servicesViewModel CONSTANT)
    Q_PROPERTY(SettingsViewModel *settingsViewModel READ settingsViewModel CONSTANT)

public:
    explicit ConfigurationModel(QObject *parent = nullptr);
    ~ConfigurationModel() override;

    ProfilesViewModel *profilesViewModel() const { return m_profilesViewModel; }
    ServicesViewModel *servicesViewModel() const { return m_servicesViewModel; }
    SettingsViewModel *settingsViewModel() const { return m_settingsViewModel; }

    // --- profiles --------------------------------------------------------------
    void addProfile(const QString &id, const ConfigurationProfile &profile);
    // Builds three new credential lists (kept as children of this model, so a
    // page still holding a former list keeps it) and adds or updates the row.
    void addOrUpdateProfile(const QString &id, const ConfigurationProfile &profile);
    void updateProfile(const QString &id, const ConfigurationProfile &profile);
    void removeProfile(const QString &id);

    // --- vaccination-record registration and import ----------------------------
    void credentialAdditionMyvaccinesStateChanged(const QString &status);
    void registrationCheckStarted();
    void registrationStatusMessageChanged(const QString &message);
    void registrationAvailable();
    void registrationNotFound();
    // Organisations by id, listed in the map's (text) order of ids.
    void registrationOrganizationsChanged(const QVariantMap &organizations);
    void registrationCredentialIdChanged(const QString &credentialId);
    // One registration state as the store reports it, applied through the
    // operations above in their fixed order. Every state rewrites the
    // message and ends the check.
    void applyRegistrationState(const QVariantMap &state);
    void importCredentialsPasswordAsked(const QString &profileId, const QString &service);
    void importCredentialsFinished(const QString &profileId, const QString &service);
    void importCredentialsRefused(const QString &profileId, const QString &service, const QString &reason);

    // --- ZSR dialog ------------------------------------------------------------
    void onZsrDialogZsrForGlnChanged(const QString &zsr);
    void onZsrDialogNameForZsrChanged(const QString &name);

    // --- settings and status lights -------------------------------------------
    void onOpenPatientOnCardChanged(bool openPatientOnCard);
    void onOpenSearchBarOnCardChanged(bool openSearchBarOnCard);
    void onWriteVekaNumberToKeyboardOnCardChanged(bool writeVekaNumberToKeyboardOnCard);
    // Any other value changes nothing.
    void onProxyTypeChanged(ConfigurationRepository::ProxyType proxyType);
    void onServiceAvailabilityChanged(bool available, const QString &message);
    void onMyvAccessibilityChanged(bool accessible);
    void onMyvAccessibleStatusMessageChanged(const QString &message);
    void onReaderStatusChanged(const QString &status, const QString &type, const QString &message);
    void onClearZsrDialog();

    // --- ADSwiss dialog --------------------------------------------------------
    // The state of the authorization request now open; an answer is taken
    // only with this state. Empty: no request open, every answer is refused.
    void expectADSwissAuthState(const QString &state);
    void onNewADSwissAccessToken(const QString &token, const QDateTime &expirationDate);
    void onErrorADSwissAuthCode(const QString &error, const QString &state);
    // Takes the code only when the state is the one of the open request.
    void onNewADSwissAuthCode(const QString &code, const QString &state);
    // The last identity that is both active and authenticated becomes the
    // active one.
    void onLocalHinIdsChanged(const QVariantList &identities);
    void onCredentialAdditionADSwissStateChanged(ADSwissViewModel::ADSwissCredentialState state);
    void onHinContactProgress(const QString &progress);
    void onHinContactError(const QString &error);
    void onHinClientError(const QString &error);
    // Only details of the active identity are taken.
    void onDetailsForHinIdFound(const QString &hinId, const QString &gln, const QString &name);

private:
    ProfilesViewModel *const m_profilesViewModel;
    ServicesViewModel *const m_servicesViewModel;
    SettingsViewModel *const m_settingsViewModel;
    QString m_expectedAuthState;
};
