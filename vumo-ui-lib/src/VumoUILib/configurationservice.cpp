/*
 * Keeps one cloud account signed in, starting either from a name and password or from a token in
 * the secret storage. Both ways meet in onGetCloudOAuth2TokenSuccess(), which stores the token,
 * builds a cloud connection from it and logs in; the connection's signals then update
 * currentAccount and are passed on as accountChanged or accountErrorReceived. The account provider
 * has to be connected before a token arrives, or the token is dropped. The secret storage is
 * optional for login() but needed for autoLogin(). Storage failures are only logged and do not
 * stop a sign-in.
 */
#include "configurationservice.h"

#include <VumoUILib/secretstorageserviceadapter.h>
#include <VumoUILib/task/credentialadditionvumocloud.h>
#include <VumoUILib/webservice/vumocloudaccountprovider.h>
#include <VumoUILib/webservice/vumocloudprovider.h>

#include <QPointer>

#include <utility>

using namespace VumoUILib::secretstorage;

// Kept out of the header: several users alias a namespace "constants".
namespace constants {
namespace VumoUILib {
// Key of the cloud account's token in the secret storage.
const QString &vumoCloudAccountUrl()
{
    // The static is built on the first call and lives until the program ends, so the returned
    // reference stays valid. Storing and fetching share this key: if it changes, a token saved
    // under the old one is no longer found and the user has to sign in again.
    static const QString key = QStringLiteral("ch.orlaxe.vumo.cloud.account");
    return key;
}
} // namespace VumoUILib
} // namespace constants

const QLoggingCategory &ChOrlaxeVumoUiLibConfigurationService()
{
    // The qCWarning and qCInfo macros call this function by name to get the category, so it can
    // also be switched on or off by this string in Qt's logging rules.
    static const QLoggingCategory category("ch.orlaxe.vumo.ui-lib.configurationservice");
    return category;
}

ConfigurationService::ConfigurationService(ConfigurationRepository &repository)
    : QObject(nullptr), configurationRepository(repository)
{
    // Account is an argument of accountChanged. Queued connections copy their arguments through
    // the meta type system and need the type registered under the name used in the signal.
    qRegisterMetaType<ConfigurationService::Account>("ConfigurationService::Account");
}

ConfigurationService::~ConfigurationService()
{
    // Only the two owned objects are deleted, and either may be null. Predecessors that were
    // replaced earlier went to deleteLater() and are no longer reachable through these pointers,
    // so nothing is deleted twice.
    delete credentialAddition;
    delete cloudProvider;
}

void ConfigurationService::initialize() {}

void ConfigurationService::autoLogin()
{
    if (currentAccount.loggedIn) {
        qCWarning(ChOrlaxeVumoUiLibConfigurationService)
            << "Called autoLogin() when current Account is already logged in. Skipping autologin.";
        return;
    }
    if (loggingInFlag) {
        qCWarning(ChOrlaxeVumoUiLibConfigurationService)
            << "Called autoLogin() when application is already trying to log in. Skipping autologin.";
        return;
    }
    // The rest of the way is asynchronous: the fetched token is parsed and then takes the same
    // path as one obtained by login().
    findAccountConfigurations();
}

void ConfigurationService::findAccountConfigurations()
{
    if (!secretStorage) {
        qCWarning(ChOrlaxeVumoUiLibConfigurationService)
            << "Called findAccountConfigurations when no SecretStorageServiceAdapter was connected. Skipping findAccountConfigurations.";
        return;
    }
    // The storage may answer at any time, also after the service is gone.
    const QPointer<ConfigurationService> self(this);
    // Exactly the key used for storing is asked for. The callbacks hold the guarded pointer
    // instead of this, because a plain pointer would dangle once the service is destroyed.
    secretStorage->fetch(
        Secret::ID{constants::VumoUILib::vumoCloudAccountUrl()},
        [self](FetchSuccess<Secret> success) {
            if (self)
                self->onFetchCloudOAuth2TokenSuccess(std::move(success));
        },
        [self](FetchError<Secret::ID> error) {
            if (self)
                self->onFetchCloudOAuth2TokenError(std::move(error));
        });
}

void ConfigurationService::login(QString name, QString password)
{
    if (!accountProvider) {
        qCWarning(ChOrlaxeVumoUiLibConfigurationService)
            << "ConfigurationService is not connected to any VumoCloudAccountProvider. Skipping login request.";
        return;
    }
    // Set before the signal goes out, so a listener that asks loggingIn() or calls autoLogin()
    // while handling accountLoginRequested already sees the sign-in as started.
    loggingInFlag = true;
    // Has to come before startFromNamePassword(), which receives the name by move and leaves this
    // variable without a usable value.
    emit accountLoginRequested(name);

    // Only the newest sign-in reports.
    releaseCredentialAddition();
    // The service takes ownership: the object is released by the next login() or by the
    // destructor.
    credentialAddition = accountProvider->createCredentialAdditionVumoCloud();
    // Both outcomes are connected before the start, so an answer given during
    // startFromNamePassword() is not lost.
    connect(credentialAddition, &task::CredentialAdditionVumoCloud::getVumoCloudOAuth2TokenSuccess, this,
            &ConfigurationService::onGetCloudOAuth2TokenSuccess);
    connect(credentialAddition, &task::CredentialAdditionVumoCloud::getVumoCloudOAuth2TokenError, this,
            &ConfigurationService::onGetCloudOAuth2TokenError);
    credentialAddition->startFromNamePassword(std::move(name), std::move(password));
}

void ConfigurationService::releaseCredentialAddition()
{
    // Nothing to release on the first login().
    if (!credentialAddition)
        return;
    // deleteLater() keeps the object alive until control returns to the event loop, and it could
    // still emit until then. Without the disconnect, a late token from the replaced sign-in could
    // take over the account.
    disconnect(credentialAddition, &task::CredentialAdditionVumoCloud::getVumoCloudOAuth2TokenSuccess, this,
               &ConfigurationService::onGetCloudOAuth2TokenSuccess);
    disconnect(credentialAddition, &task::CredentialAdditionVumoCloud::getVumoCloudOAuth2TokenError, this,
               &ConfigurationService::onGetCloudOAuth2TokenError);
    // Deferred because login() may be called by a listener of accountErrorReceived, that is, while
    // this very object is still emitting its error signal. Deleting it at once would destroy the
    // sender in the middle of its emit.
    credentialAddition->deleteLater();
    credentialAddition = nullptr;
}

void ConfigurationService::logout()
{
    // The account is marked signed out before the cloud answers, so listeners see the change even
    // if the cloud logout fails later. A second call finds loggedIn false and announces nothing;
    // accountName keeps its last value.
    if (currentAccount.loggedIn) {
        currentAccount.loggedIn = false;
        emit accountChanged(currentAccount);
    }
    if (cloudProvider)
        cloudProvider->logout();
    else
        qCWarning(ChOrlaxeVumoUiLibConfigurationService)
            << "ConfigurationService is not connected to any AccountProvider. Skipping logout request.";
}

void ConfigurationService::reconnectToVumoCloudAccountProvider(webservice::VumoCloudAccountProvider *provider)
{
    // The present connection was created by the former account provider, so it is dropped before
    // that provider is replaced. With null as the new provider, login() and incoming tokens are
    // turned down with a warning.
    resetVumoCloudProvider(nullptr);
    accountProvider = provider;
}

void ConfigurationService::resetVumoCloudAccountProvider(webservice::VumoCloudAccountProvider *provider)
{
    reconnectToVumoCloudAccountProvider(provider);
}

void ConfigurationService::reconnectToSecretStorageService(ServiceAdapter *adapter)
{
    // Null is allowed: fetching is then skipped with a warning, and a new token is used for the
    // sign-in without being stored.
    secretStorage = adapter;
}

void ConfigurationService::resetVumoCloudProvider(webservice::VumoCloudProvider *provider)
{
    using webservice::VumoCloudProvider;
    // The old connection is silenced first, so a late loginSucceeded or logoutError from it cannot
    // change or report on the new account. It is deleted through the event loop, as this may run
    // while it is emitting. Do not pass the connection that is already current: it would be
    // scheduled for deletion and kept.
    if (cloudProvider) {
        disconnect(cloudProvider, &VumoCloudProvider::loginSucceeded, this, &ConfigurationService::onLoginSucceeded);
        disconnect(cloudProvider, &VumoCloudProvider::loginError, this, &ConfigurationService::onLoginError);
        disconnect(cloudProvider, &VumoCloudProvider::logoutSucceeded, this, &ConfigurationService::onLogoutSucceeded);
        disconnect(cloudProvider, &VumoCloudProvider::logoutError, this, &ConfigurationService::onLogoutError);
        cloudProvider->deleteLater();
    }
    cloudProvider = provider;
    if (cloudProvider) {
        connect(cloudProvider, &VumoCloudProvider::loginSucceeded, this, &ConfigurationService::onLoginSucceeded);
        connect(cloudProvider, &VumoCloudProvider::loginError, this, &ConfigurationService::onLoginError);
        connect(cloudProvider, &VumoCloudProvider::logoutSucceeded, this, &ConfigurationService::onLogoutSucceeded);
        connect(cloudProvider, &VumoCloudProvider::logoutError, this, &ConfigurationService::onLogoutError);
    }
}

void ConfigurationService::onGetCloudOAuth2TokenSuccess(vumocloud::Oauth2Token token)
{
    // A token fetched at start-up may come before the composition root
    // connected a provider.
    if (!accountProvider) {
        qCWarning(ChOrlaxeVumoUiLibConfigurationService)
            << "ConfigurationService is not connected to any VumoCloudAccountProvider. Dropping the cloud token.";
        return;
    }
    // The JSON is copied into the secret here, before the token is moved into the connection
    // below; the two steps cannot be swapped. A token that was just fetched passes through here
    // too and is written back.
    if (secretStorage) {
        const QPointer<ConfigurationService> self(this);
        secretStorage->store(
            Secret{Secret::ID{constants::VumoUILib::vumoCloudAccountUrl()}, token.jsonObject},
            [self](StoreSuccess<Secret::ID> success) {
                if (self)
                    self->onStoreCloudOAuth2TokenSuccess(std::move(success));
            },
            [self](StoreError<Secret> error) {
                if (self)
                    self->onStoreCloudOAuth2TokenError(std::move(error));
            });
    }
    // The reset connects the login signals, so it must precede login() or a result reported at
    // once would be missed. The sign-in does not wait for the storage to answer.
    resetVumoCloudProvider(accountProvider->createVumoCloudProvider(std::move(token)));
    cloudProvider->login();
}

void ConfigurationService::onGetCloudOAuth2TokenError(QString errorMessage)
{
    qCWarning(ChOrlaxeVumoUiLibConfigurationService).nospace()
        << "Could not obtain vumo cloud oauth2 token: error message = " << errorMessage;
    // Listeners get the same signal as for a failed login of the connection; currentAccount is
    // left as it was.
    emit accountErrorReceived(errorMessage);
}

void ConfigurationService::onStoreCloudOAuth2TokenSuccess(StoreSuccess<Secret::ID>)
{
    qCInfo(ChOrlaxeVumoUiLibConfigurationService) << "Storing of vumo cloud access token worked.";
}

void ConfigurationService::onStoreCloudOAuth2TokenError(StoreError<Secret> error)
{
    qCWarning(ChOrlaxeVumoUiLibConfigurationService)
        << "Storing of vumo cloud access token did not work. Trying to update cloud access token instead.";
    // The adapter may have gone since the store request.
    if (!secretStorage)
        return;
    const QPointer<ConfigurationService> self(this);
    // The failed store hands its secret back, so the update needs no copy kept in the service.
    // This is the last attempt: if the update fails as well, that is only logged.
    secretStorage->update(
        std::move(error.secret),
        [self](UpdateSuccess<Secret::ID> success) {
            if (self)
                self->onUpdateCloudOAuth2TokenSuccess(std::move(success));
        },
        [self](UpdateError<Secret> failure) {
            if (self)
                self->onUpdateCloudOAuth2TokenError(std::move(failure));
        });
}

void ConfigurationService::onUpdateCloudOAuth2TokenSuccess(UpdateSuccess<Secret::ID>)
{
    qCInfo(ChOrlaxeVumoUiLibConfigurationService) << "Update of vumo cloud access token worked.";
}

void ConfigurationService::onUpdateCloudOAuth2TokenError(UpdateError<Secret>)
{
    qCWarning(ChOrlaxeVumoUiLibConfigurationService) << "Update of vumo cloud access token did not work.";
}

void ConfigurationService::onFetchCloudOAuth2TokenSuccess(FetchSuccess<Secret> success)
{
    std::optional<vumocloud::Oauth2Token> token =
        structure::json::object::VumoCloudOAuth2Token::parse(success.secret.object);
    // parse() yields no value for JSON it cannot read as a token. The stored entry is left alone,
    // and a later successful login() writes a new token under the same key.
    if (!token) {
        qCWarning(ChOrlaxeVumoUiLibConfigurationService)
            << "Fetched vumo cloud access token could not be parsed correctly. Skipping forwarding the token to login process.";
        return;
    }
    qCInfo(ChOrlaxeVumoUiLibConfigurationService) << "Successfully fetched a vumo cloud access token.";
    onGetCloudOAuth2TokenSuccess(std::move(*token));
}

void ConfigurationService::onFetchCloudOAuth2TokenError(FetchError<Secret::ID>)
{
    // A practice without a cloud account has none stored: no fault. The
    // storage logs its own failures.
    qCInfo(ChOrlaxeVumoUiLibConfigurationService)
        << "No vumo cloud access token could be read from the secret storage; the cloud account stays signed out.";
}

void ConfigurationService::onLoginSucceeded(QString accountName)
{
    // The name comes from the cloud connection, not from what the user typed. Both fields are set
    // before the signal, so listeners never see a signed-in account with the previous name.
    currentAccount.accountName = std::move(accountName);
    currentAccount.loggedIn = true;
    emit accountChanged(currentAccount);
}

void ConfigurationService::onLoginError(QString, QString errorMessage)
{
    qCWarning(ChOrlaxeVumoUiLibConfigurationService).nospace()
        << "Could not login with VumoCloudProvider: errorMessage = " << errorMessage;
    emit accountErrorReceived(errorMessage);
}

void ConfigurationService::onLogoutSucceeded(QString accountName)
{
    // Only logged, because logout() has already changed the account and announced it.
    qCInfo(ChOrlaxeVumoUiLibConfigurationService).nospace() << "Logout succeeded for accountName " << accountName;
}

void ConfigurationService::onLogoutError(QString accountName, QString errorMessage)
{
    qCInfo(ChOrlaxeVumoUiLibConfigurationService).nospace()
        << "Logout failed for accountName " << accountName << ": " << errorMessage;
}

void ConfigurationService::onDisconnectFromAccountProvider()
{
    currentAccount = Account();
}
