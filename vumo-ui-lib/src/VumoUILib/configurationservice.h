#pragma once

// The cloud account: signs in with a name and a password, keeps the answer in
// the application's secret storage and signs in with the stored answer at the
// next start. Announces the account's state for the account dialog.

#include <VumoUILib/secretstorage/outcomes.h>
#include <VumoUILib/secretstorage/secretjsonobject.h>
#include <VumoUILib/util/structure/json/object/vumocloudoauth2token.h>

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class ConfigurationRepository;

namespace task {
class CredentialAdditionVumoCloud;
} // namespace task

namespace webservice {
class VumoCloudAccountProvider;
class VumoCloudProvider;
} // namespace webservice

namespace VumoUILib {
namespace secretstorage {
class ServiceAdapter;
} // namespace secretstorage
} // namespace VumoUILib

const QLoggingCategory &ChOrlaxeVumoUiLibConfigurationService();

class ConfigurationService : public QObject
{
    Q_OBJECT

public:
    using Secret = VumoUILib::secretstorage::SecretJsonObject;

    struct Account
    {
        bool loggedIn = false;
        QString accountName;
    };

    // The repository is not used; the composition root hands it over.
    explicit ConfigurationService(ConfigurationRepository &repository);
    ~ConfigurationService() override;

    void initialize();
    // Signs in with the stored token unless signed in or a sign-in was started.
    void autoLogin();
    // Asks the secret storage for the stored token and signs in with it.
    virtual void findAccountConfigurations();
    // Starts a sign-in; the result arrives through the signals. A sign-in
    // replaces one still running.
    virtual void login(QString name, QString password);
    // Marks the account signed out and signs the cloud connection out; the
    // stored token stays.
    void logout();

    const Account &account() const { return currentAccount; }
    bool loggingIn() const { return loggingInFlag; }

    // The account provider and the adapter are not owned and outlive the
    // service, or are replaced before they go.
    void reconnectToVumoCloudAccountProvider(webservice::VumoCloudAccountProvider *provider);
    void resetVumoCloudAccountProvider(webservice::VumoCloudAccountProvider *provider);
    void reconnectToSecretStorageService(VumoUILib::secretstorage::ServiceAdapter *adapter);
    // Makes the connection current (owned); null drops the current one.
    void resetVumoCloudProvider(webservice::VumoCloudProvider *provider);

signals:
    void accountChanged(const ConfigurationService::Account &account);
    void accountLoginRequested(QString accountName);
    void accountErrorReceived(QString errorMessage);

private slots:
    void onGetCloudOAuth2TokenSuccess(vumocloud::Oauth2Token token);
    void onGetCloudOAuth2TokenError(QString errorMessage);
    void onStoreCloudOAuth2TokenSuccess(VumoUILib::secretstorage::StoreSuccess<Secret::ID> success);
    void onStoreCloudOAuth2TokenError(VumoUILib::secretstorage::StoreError<Secret> error);
    void onUpdateCloudOAuth2TokenSuccess(VumoUILib::secretstorage::UpdateSuccess<Secret::ID> success);
    void onUpdateCloudOAuth2TokenError(VumoUILib::secretstorage::UpdateError<Secret> error);
    void onFetchCloudOAuth2TokenSuccess(VumoUILib::secretstorage::FetchSuccess<Secret> success);
    void onFetchCloudOAuth2TokenError(VumoUILib::secretstorage::FetchError<Secret::ID> error);
    void onLoginSucceeded(QString accountName);
    void onLoginError(QString accountName, QString errorMessage);
    void onLogoutSucceeded(QString accountName);
    void onLogoutError(QString accountName, QString errorMessage);
    void onDisconnectFromAccountProvider();

private:
    void releaseCredentialAddition();

    webservice::VumoCloudAccountProvider *accountProvider = nullptr;
    VumoUILib::secretstorage::ServiceAdapter *secretStorage = nullptr;
    task::CredentialAdditionVumoCloud *credentialAddition = nullptr;
    webservice::VumoCloudProvider *cloudProvider = nullptr;
    bool loggingInFlag = false;
    Account currentAccount;
    ConfigurationRepository &configurationRepository;
};

Q_DECLARE_METATYPE(ConfigurationService::Account)
