/*
 * Turns requests to a secret storage into Qt signals, so that the library can ask for secrets
 * without knowing who keeps them. The caller emits a signal with a secret or an ID and two
 * handlers; the connected slot does the work and reports through one handler with a record from
 * outcomes.h. Storing and updating send the whole secret and get back only its ID on success, but
 * the whole secret with a code on failure; fetching works the other way round. Each request exists
 * for both kinds of secret, told apart by the argument types alone.
 */
#pragma once

#include "VumoUILib/secretstorage/outcomes.h"
#include "VumoUILib/secretstorage/secretjsonobject.h"
#include "VumoUILib/secretstorage/secretnamepassword.h"

#include <QObject>

#include <functional>

namespace VumoUILib {
namespace secretstorage {

// Secret storage served by the application. Each request carries two
// callbacks; the application answers during the emission by calling exactly
// one of them once. Without a receiver neither is called.
class ServiceAdapter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    using NamePasswordStoreSuccessHandler = std::function<void(StoreSuccess<SecretNamePassword::ID>)>;
    using NamePasswordStoreErrorHandler = std::function<void(StoreError<SecretNamePassword>)>;
    using NamePasswordUpdateSuccessHandler = std::function<void(UpdateSuccess<SecretNamePassword::ID>)>;
    using NamePasswordUpdateErrorHandler = std::function<void(UpdateError<SecretNamePassword>)>;
    using NamePasswordFetchSuccessHandler = std::function<void(FetchSuccess<SecretNamePassword>)>;
    using NamePasswordFetchErrorHandler = std::function<void(FetchError<SecretNamePassword::ID>)>;

    using JsonObjectStoreSuccessHandler = std::function<void(StoreSuccess<SecretJsonObject::ID>)>;
    using JsonObjectStoreErrorHandler = std::function<void(StoreError<SecretJsonObject>)>;
    using JsonObjectUpdateSuccessHandler = std::function<void(UpdateSuccess<SecretJsonObject::ID>)>;
    using JsonObjectUpdateErrorHandler = std::function<void(UpdateError<SecretJsonObject>)>;
    using JsonObjectFetchSuccessHandler = std::function<void(FetchSuccess<SecretJsonObject>)>;
    using JsonObjectFetchErrorHandler = std::function<void(FetchError<SecretJsonObject::ID>)>;

signals:
    // Adds a secret under a key that holds none yet.
    void store(VumoUILib::secretstorage::SecretNamePassword secret,
               VumoUILib::secretstorage::ServiceAdapter::NamePasswordStoreSuccessHandler successHandler,
               VumoUILib::secretstorage::ServiceAdapter::NamePasswordStoreErrorHandler errorHandler);
    // Replaces the secret of an existing key.
    void update(VumoUILib::secretstorage::SecretNamePassword secret,
                VumoUILib::secretstorage::ServiceAdapter::NamePasswordUpdateSuccessHandler successHandler,
                VumoUILib::secretstorage::ServiceAdapter::NamePasswordUpdateErrorHandler errorHandler);
    // Reads the secret of a key.
    void fetch(VumoUILib::secretstorage::SecretNamePassword::ID id,
               VumoUILib::secretstorage::ServiceAdapter::NamePasswordFetchSuccessHandler successHandler,
               VumoUILib::secretstorage::ServiceAdapter::NamePasswordFetchErrorHandler errorHandler);
    // Same rule as for a name and password: the key must be free. As the signal is overloaded, a
    // connect by member pointer has to name the overload, for example with qOverload.
    void store(VumoUILib::secretstorage::SecretJsonObject secret,
               VumoUILib::secretstorage::ServiceAdapter::JsonObjectStoreSuccessHandler successHandler,
               VumoUILib::secretstorage::ServiceAdapter::JsonObjectStoreErrorHandler errorHandler);
    // The key travels inside the secret, as secret.id.key, so there is no separate argument for
    // the entry to be replaced.
    void update(VumoUILib::secretstorage::SecretJsonObject secret,
                VumoUILib::secretstorage::ServiceAdapter::JsonObjectUpdateSuccessHandler successHandler,
                VumoUILib::secretstorage::ServiceAdapter::JsonObjectUpdateErrorHandler errorHandler);
    // Both ID types hold just a key, yet they are distinct types, and that is what selects this
    // overload. A failure returns the same ID with a code, so one error handler can serve several
    // requests.
    void fetch(VumoUILib::secretstorage::SecretJsonObject::ID id,
               VumoUILib::secretstorage::ServiceAdapter::JsonObjectFetchSuccessHandler successHandler,
               VumoUILib::secretstorage::ServiceAdapter::JsonObjectFetchErrorHandler errorHandler);
};

} // namespace secretstorage
} // namespace VumoUILib
