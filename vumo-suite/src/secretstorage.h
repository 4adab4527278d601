#pragma once

#include <VumoUILib/secretstorageserviceadapter.h>

#include <QLoggingCategory>
#include <QObject>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(ChOrlaxeVumoSuiteMacOSSecretKeyChainStorageLogging)
Q_DECLARE_LOGGING_CATEGORY(ChOrlaxeVumoSuiteMacosSecretStorageServiceLogging)

// Carries out the library's secret requests on the user's keyring: each
// secret is one application secret item with the secret's id as its server
// and, for a name and password, the name as its account. Every operation
// calls exactly one of its two handlers: before it returns, or, while the
// user answers the keyring's unlock prompt, from the event loop once the
// answer is in. The error records carry 0, the keyring's status goes to the
// log only.
class SecretKeyChainStorage
{
public:
    using Adapter = VumoUILib::secretstorage::ServiceAdapter;

    // Adds the secret; an item with the same id (and name) is refused.
    void storeSecretNamePassword(const VumoUILib::secretstorage::SecretNamePassword &secret,
                                 const Adapter::NamePasswordStoreSuccessHandler &successHandler,
                                 const Adapter::NamePasswordStoreErrorHandler &errorHandler) const;
    // Replaces the password of the item with the secret's id and name.
    void updateSecretNamePassword(const VumoUILib::secretstorage::SecretNamePassword &secret,
                                  const Adapter::NamePasswordUpdateSuccessHandler &successHandler,
                                  const Adapter::NamePasswordUpdateErrorHandler &errorHandler) const;
    void fetchSecretNamePassword(const VumoUILib::secretstorage::SecretNamePassword::ID &id,
                                 const Adapter::NamePasswordFetchSuccessHandler &successHandler,
                                 const Adapter::NamePasswordFetchErrorHandler &errorHandler) const;

    // The object is kept as indented JSON text, without account.
    void storeSecretJsonObject(const VumoUILib::secretstorage::SecretJsonObject &secret,
                               const Adapter::JsonObjectStoreSuccessHandler &successHandler,
                               const Adapter::JsonObjectStoreErrorHandler &errorHandler) const;
    void updateSecretJsonObject(const VumoUILib::secretstorage::SecretJsonObject &secret,
                                const Adapter::JsonObjectUpdateSuccessHandler &successHandler,
                                const Adapter::JsonObjectUpdateErrorHandler &errorHandler) const;
    // Data that is not a JSON object reads as the empty object.
    void fetchSecretJsonObject(const VumoUILib::secretstorage::SecretJsonObject::ID &id,
                               const Adapter::JsonObjectFetchSuccessHandler &successHandler,
                               const Adapter::JsonObjectFetchErrorHandler &errorHandler) const;
};

namespace VumoSuiteMacos {
namespace secretstorage {

// Serves the library's secret-storage adapter: each request signal runs the
// matching keyring operation inside its emission (later only while the
// keyring waits to be unlocked).
class SecretStorageService
{
public:
    using Adapter = VumoUILib::secretstorage::ServiceAdapter;

    SecretStorageService();
    ~SecretStorageService();
    SecretStorageService(const SecretStorageService &) = delete;
    SecretStorageService &operator=(const SecretStorageService &) = delete;

    // Serves this adapter from now on. Adapters connected earlier stay
    // connected.
    void reconnectToUISecretStorageServiceAdapter(Adapter *adapter);
    void connectCurrentAdapter();
    void disconnectCurrentAdapter();

    void store(VumoUILib::secretstorage::SecretNamePassword secret,
               Adapter::NamePasswordStoreSuccessHandler successHandler,
               Adapter::NamePasswordStoreErrorHandler errorHandler);
    void update(VumoUILib::secretstorage::SecretNamePassword secret,
                Adapter::NamePasswordUpdateSuccessHandler successHandler,
                Adapter::NamePasswordUpdateErrorHandler errorHandler);
    void fetch(VumoUILib::secretstorage::SecretNamePassword::ID id,
               Adapter::NamePasswordFetchSuccessHandler successHandler,
               Adapter::NamePasswordFetchErrorHandler errorHandler);
    void store(VumoUILib::secretstorage::SecretJsonObject secret, Adapter::JsonObjectStoreSuccessHandler successHandler,
               Adapter::JsonObjectStoreErrorHandler errorHandler);
    void update(VumoUILib::secretstorage::SecretJsonObject secret,
                Adapter::JsonObjectUpdateSuccessHandler successHandler,
                Adapter::JsonObjectUpdateErrorHandler errorHandler);
    void fetch(VumoUILib::secretstorage::SecretJsonObject::ID id, Adapter::JsonObjectFetchSuccessHandler successHandler,
               Adapter::JsonObjectFetchErrorHandler errorHandler);

private:
    struct Private;

    Adapter *m_adapter = nullptr;
    std::unique_ptr<Private> d;
};

} // namespace secretstorage
} // namespace VumoSuiteMacos

// The request signals of name-password secrets with their answers as
// signals. Declared for completeness; nothing creates it.
class SecretStorageServiceAdapter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void store(VumoUILib::secretstorage::SecretNamePassword secret);
    void onStoreSuccess(VumoUILib::secretstorage::StoreSuccess<VumoUILib::secretstorage::SecretNamePassword::ID> result);
    void onStoreError(VumoUILib::secretstorage::StoreError<VumoUILib::secretstorage::SecretNamePassword::ID> result);
    void update(VumoUILib::secretstorage::SecretNamePassword secret);
    void onUpdateSuccess(VumoUILib::secretstorage::UpdateSuccess<VumoUILib::secretstorage::SecretNamePassword::ID> result);
    void onUpdateError(VumoUILib::secretstorage::UpdateError<VumoUILib::secretstorage::SecretNamePassword::ID> result);
    void fetch(VumoUILib::secretstorage::SecretNamePassword::ID id);
    void onFetchSuccess(VumoUILib::secretstorage::FetchSuccess<VumoUILib::secretstorage::SecretNamePassword> result);
    void onFetchError(VumoUILib::secretstorage::FetchError<VumoUILib::secretstorage::SecretNamePassword::ID> result);
};
