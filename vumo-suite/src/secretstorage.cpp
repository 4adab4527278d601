/*
 * Carries the secret requests of the library's adapter to the keyring and answers each through the
 * handlers that came with it. An adapter signal reaches a store, update or fetch overload of the
 * service, which passes it to SecretKeyChainStorage and on to one of three templates. The
 * template's Kind, NamePassword or JsonObject, converts between a secret and the account and bytes
 * of a keyring item. A request that meets a locked keyring is parked in lambdas holding copies of
 * all it needs; nothing else is kept between requests except the adapter last connected.
 */
#include "secretstorage.h"

#include <keychain/keychain.h>

#include <QCoreApplication>
#include <QJsonDocument>

Q_LOGGING_CATEGORY(ChOrlaxeVumoSuiteMacOSSecretKeyChainStorageLogging,
                   "ch.orlaxe.vumo.suite.secretstorage.keyring")
Q_LOGGING_CATEGORY(ChOrlaxeVumoSuiteMacosSecretStorageServiceLogging, "ch.orlaxe.vumo.suite.secretstorage.service")

using namespace VumoUILib::secretstorage;

namespace {

// The logging macros call their category like a function, so this one gives the long category name
// a short form for the code below.
const QLoggingCategory &storageLog()
{
    return ChOrlaxeVumoSuiteMacOSSecretKeyChainStorageLogging();
}

// Neither the secret nor its name is logged: only the id and the outcome.
void logFailure(const char *attempt, const QString &id, const keychain::Result &result)
{
    qCDebug(storageLog) << attempt << id;
    qCDebug(storageLog) << "Error code:" << int(result.status) << result.message;
}

// While the user answers the keyring's unlock prompt the request waits
// without blocking the application: it runs again once the keyring is
// unlocked, or fails with the user's refusal.
template <typename Retry, typename Fail>
bool deferredUntilUnlocked(const keychain::Result &result, const QString &id, Retry retry, Fail fail)
{
    // False leaves the result, good or bad, to the caller. True means that retry or fail will
    // answer later, so the caller must return without calling a handler.
    if (result.status != keychain::Status::UnlockPending)
        return false;
    qCDebug(storageLog) << "The keyring is locked; waiting for the user's answer for key" << id;
    // The callers are free functions with no object of their own, so the application object serves
    // as the context.
    keychain::Keychain::whenUnlockAnswered(QCoreApplication::instance(),
                                           [retry, fail](const keychain::Result &answer) {
                                               // An unlock only clears the way: retry runs the
                                               // whole operation again, and may find the keyring
                                               // locked once more and wait again. A refusal goes to
                                               // fail, because the caller has long returned.
                                               if (answer.ok())
                                                   retry();
                                               else
                                                   fail(answer);
                                           });
    return true;
}

// Without an argument toJson writes UTF-8 in the indented form: an object with the one key a and
// the value 1 becomes an opening brace, an indented line and a closing brace, each on its own
// line.
QByteArray jsonData(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

// Conversions for a name with its password. The templates below call account, data and read by
// name, so this struct and JsonObject must offer the same three.
struct NamePassword
{
    // Always an account, even an empty one: only JSON secrets have none.
    static QString account(const SecretNamePassword &secret)
    {
        // A null string is what JsonObject::account returns for "no account", so a null name is
        // replaced before it can be taken for that.
        return secret.name.isNull() ? QStringLiteral("") : secret.name;
    }
    // The text encoding must match the one in read, or passwords beyond ASCII would come back
    // changed.
    static QByteArray data(const SecretNamePassword &secret) { return secret.password.toUtf8(); }
    // The account found with the item becomes the name again, so a caller who knows only the id
    // gets both name and password.
    static SecretNamePassword read(const SecretNamePassword::ID &id, const QString &account, const QByteArray &data)
    {
        return SecretNamePassword{id, account, QString::fromUtf8(data)};
    }
};

// Conversions for a JSON object: all its content goes into the item's data, and the account stays
// unused in both directions.
struct JsonObject
{
    // No account attribute at all.
    static QString account(const SecretJsonObject &) { return QString(); }
    static QByteArray data(const SecretJsonObject &secret) { return jsonData(secret.object); }
    // The id comes from the request, since the stored text holds only the object.
    static SecretJsonObject read(const SecretJsonObject::ID &id, const QString &, const QByteArray &data)
    {
        // Data that is not a JSON object gives the empty object.
        return SecretJsonObject{id, QJsonDocument::fromJson(data).object()};
    }
};

// The same steps serve both kinds of secret, and log the same texts.
template <typename Kind, typename Secret, typename StoreSuccessHandler, typename StoreErrorHandler>
void storeSecret(const Secret &secret, const StoreSuccessHandler &successHandler,
                 const StoreErrorHandler &errorHandler)
{
    // A reference into secret, good only during this call. The fail lambda captures it by value
    // and so owns a copy.
    const QString &id = secret.id.key;
    qCDebug(storageLog) << "Attempting storing of secretNamePassword key" << id;
    // Kind supplies the account and the bytes, so this line is the same for both kinds. The
    // outcome is known on return, including "waiting for unlock", and the three cases are sorted
    // out below.
    const keychain::Result result = keychain::Keychain::addSecret(id, Kind::account(secret), Kind::data(secret));
    // Captured by value: retry may run from the event loop after this call and its arguments are
    // gone, when references would dangle.
    const auto retry = [secret, successHandler, errorHandler] {
        storeSecret<Kind>(secret, successHandler, errorHandler);
    };
    // Ends a refused unlock just as the last lines of this function end a direct failure, so the
    // caller can't tell the two apart.
    const auto fail = [secret, id, errorHandler](const keychain::Result &answer) {
        logFailure("Error happened at attempt to store key.", id, answer);
        // The error record takes the whole secret back to the caller, while the success record
        // carries only its id.
        errorHandler({secret, 0});
    };
    // From here the lambdas owe the answer. Going on would report an error now and call a second
    // handler after the unlock.
    if (deferredUntilUnlocked(result, id, retry, fail))
        return;
    if (result.ok()) {
        qCDebug(storageLog) << "Successfully stored key" << id;
        successHandler({secret.id});
        return;
    }
    // Reached for every status except success and a pending unlock, for example when an item with
    // this id and account is already there.
    logFailure("Error happened at attempt to store key.", id, result);
    errorHandler({secret, 0});
}

// Takes the same course as storeSecret, but changes an item that exists. The account is part of
// the search: with an item "mail" of account "ann", an update for "mail" and "bob" does not look
// for ann's item, so a name can't be changed this way.
template <typename Kind, typename Secret, typename UpdateSuccessHandler, typename UpdateErrorHandler>
void updateSecret(const Secret &secret, const UpdateSuccessHandler &successHandler,
                  const UpdateErrorHandler &errorHandler)
{
    // Refers into secret and is used for the log during this call; the copy in fail outlives it.
    const QString &id = secret.id.key;
    qCDebug(storageLog) << "Attempting updating of secretNamePassword key" << id;
    // Found by id and account: the stored data is what changes.
    const keychain::Result result = keychain::Keychain::updateSecret(id, Kind::account(secret), Kind::data(secret));
    // Repeats the update with its own copies of the secret and the handlers, as the originals may
    // be gone once the user answers.
    const auto retry = [secret, successHandler, errorHandler] {
        updateSecret<Kind>(secret, successHandler, errorHandler);
    };
    // Called instead of retry when the unlock is refused; the stored item has not been touched by
    // this request then.
    const auto fail = [secret, id, errorHandler](const keychain::Result &answer) {
        logFailure("Error happened at attempt to update key.", id, answer);
        errorHandler({secret, 0});
    };
    // Returning here keeps to one handler call for each request.
    if (deferredUntilUnlocked(result, id, retry, fail))
        return;
    if (result.ok()) {
        qCDebug(storageLog) << "Successfully updated key" << id;
        successHandler({secret.id});
        return;
    }
    logFailure("Error happened at attempt to update key.", id, result);
    errorHandler({secret, 0});
}

// Looks the item up by id alone: the account is a result here, not a search term. Kind matters
// only in read, after the lookup, so a secret must be fetched as the kind it was stored as.
template <typename Kind, typename Id, typename FetchSuccessHandler, typename FetchErrorHandler>
void fetchSecret(const Id &id, const FetchSuccessHandler &successHandler, const FetchErrorHandler &errorHandler)
{
    qCDebug(storageLog) << "Attempting fetching of secretNamePassword key" << id.key;
    // Filled by the lookup and used only if it succeeds.
    QString account;
    QByteArray data;
    const keychain::Result result = keychain::Keychain::lookupSecret(id.key, &account, &data);
    // Captures neither account nor data: the new run has its own, and these are gone by then.
    const auto retry = [id, successHandler, errorHandler] { fetchSecret<Kind>(id, successHandler, errorHandler); };
    const auto fail = [id, errorHandler](const keychain::Result &answer) {
        logFailure("Error happened at attempt to retrieve key", id.key, answer);
        // Written here as well because the early return below skips the common status line. A
        // fetch that waited thus logs its status once, when it ends, and not while the unlock is
        // pending.
        qCInfo(storageLog) << "Fetch status:" << int(answer.status);
        errorHandler({id, 0});
    };
    if (deferredUntilUnlocked(result, id.key, retry, fail))
        return;
    // Logging comes before the handlers, and in a test of its own, because both outcomes share the
    // status line that follows.
    if (result.ok())
        qCDebug(storageLog) << "Successfully retrieved key" << id.key;
    else
        logFailure("Error happened at attempt to retrieve key", id.key, result);
    // There is no system log of its own here: the status goes to the
    // application's log.
    qCInfo(storageLog) << "Fetch status:" << int(result.status);
    if (result.ok()) {
        // The record is built from the id asked for and what the lookup filled in. Data that
        // doesn't parse as a JSON object still counts as success.
        successHandler({Kind::read(id, account, data)});
        return;
    }
    // Only the id goes back, as there is no secret to return.
    errorHandler({id, 0});
}

} // namespace

// A null name is stored as an empty account, so the item still differs from a JSON secret, which
// has none.
void SecretKeyChainStorage::storeSecretNamePassword(const SecretNamePassword &secret,
                                                    const Adapter::NamePasswordStoreSuccessHandler &successHandler,
                                                    const Adapter::NamePasswordStoreErrorHandler &errorHandler) const
{
    // Only the kind is named; the types of the secret and the handlers are deduced from the
    // arguments.
    storeSecret<NamePassword>(secret, successHandler, errorHandler);
}

// The name must be the one the secret was stored with, because it helps to find the item.
void SecretKeyChainStorage::updateSecretNamePassword(const SecretNamePassword &secret,
                                                     const Adapter::NamePasswordUpdateSuccessHandler &successHandler,
                                                     const Adapter::NamePasswordUpdateErrorHandler &errorHandler) const
{
    updateSecret<NamePassword>(secret, successHandler, errorHandler);
}

// The name need not be known: it comes back from the item's account.
void SecretKeyChainStorage::fetchSecretNamePassword(const SecretNamePassword::ID &id,
                                                    const Adapter::NamePasswordFetchSuccessHandler &successHandler,
                                                    const Adapter::NamePasswordFetchErrorHandler &errorHandler) const
{
    fetchSecret<NamePassword>(id, successHandler, errorHandler);
}

// The id is the only thing that tells this item from others, as no account goes with it.
void SecretKeyChainStorage::storeSecretJsonObject(const SecretJsonObject &secret,
                                                  const Adapter::JsonObjectStoreSuccessHandler &successHandler,
                                                  const Adapter::JsonObjectStoreErrorHandler &errorHandler) const
{
    storeSecret<JsonObject>(secret, successHandler, errorHandler);
}

// Replaces the whole text and merges nothing: if a and b are stored and the new object has only a,
// then b is gone afterwards.
void SecretKeyChainStorage::updateSecretJsonObject(const SecretJsonObject &secret,
                                                   const Adapter::JsonObjectUpdateSuccessHandler &successHandler,
                                                   const Adapter::JsonObjectUpdateErrorHandler &errorHandler) const
{
    updateSecret<JsonObject>(secret, successHandler, errorHandler);
}

// The account that the lookup may return is dropped by JsonObject::read.
void SecretKeyChainStorage::fetchSecretJsonObject(const SecretJsonObject::ID &id,
                                                  const Adapter::JsonObjectFetchSuccessHandler &successHandler,
                                                  const Adapter::JsonObjectFetchErrorHandler &errorHandler) const
{
    fetchSecret<JsonObject>(id, successHandler, errorHandler);
}

namespace VumoSuiteMacos {
namespace secretstorage {

// Keeps the storage class out of the service's own members. It has no data of its own, so requests
// can't disturb each other through it.
struct SecretStorageService::Private
{
    SecretKeyChainStorage storage;
};

// No adapter is known yet, so no request is served until one is passed to
// reconnectToUISecretStorageServiceAdapter.
SecretStorageService::SecretStorageService()
    : d(std::make_unique<Private>())
{
}

// Defaulted here and not in the header, because unique_ptr can delete Private only where its
// definition is known.
SecretStorageService::~SecretStorageService() = default;

// Pass each adapter once. Connections to lambdas add up, so a second call with the same adapter
// would run every request twice and answer it twice.
void SecretStorageService::reconnectToUISecretStorageServiceAdapter(Adapter *adapter)
{
    // Must be set first, as connectCurrentAdapter reads it.
    m_adapter = adapter;
    connectCurrentAdapter();
}

// Connects six signals: store, update and fetch for each of the two kinds. The signals are
// overloaded, so qOverload names the full parameter list to pick one. The adapter is also the
// context object, so Qt drops the connections when it is destroyed. The lambdas hold a plain this
// pointer, so the service must live as long as an adapter can emit.
void SecretStorageService::connectCurrentAdapter()
{
    // With a null adapter nothing is connected, and connections made to earlier adapters stay as
    // they are.
    if (!m_adapter)
        return;
    // Direct: every request is carried out, and answered, inside the
    // library's emission, unless the keyring first waits to be unlocked.
    QObject::connect(m_adapter, qOverload<SecretNamePassword, Adapter::NamePasswordStoreSuccessHandler,
                                          Adapter::NamePasswordStoreErrorHandler>(&Adapter::store),
                     m_adapter,
                     [this](SecretNamePassword secret, Adapter::NamePasswordStoreSuccessHandler success,
                            Adapter::NamePasswordStoreErrorHandler error) { store(secret, success, error); },
                     Qt::DirectConnection);
    QObject::connect(m_adapter, qOverload<SecretNamePassword, Adapter::NamePasswordUpdateSuccessHandler,
                                          Adapter::NamePasswordUpdateErrorHandler>(&Adapter::update),
                     m_adapter,
                     [this](SecretNamePassword secret, Adapter::NamePasswordUpdateSuccessHandler success,
                            Adapter::NamePasswordUpdateErrorHandler error) { update(secret, success, error); },
                     Qt::DirectConnection);
    // A fetch passes only an id; its success handler receives the full secret.
    QObject::connect(m_adapter, qOverload<SecretNamePassword::ID, Adapter::NamePasswordFetchSuccessHandler,
                                          Adapter::NamePasswordFetchErrorHandler>(&Adapter::fetch),
                     m_adapter,
                     [this](SecretNamePassword::ID id, Adapter::NamePasswordFetchSuccessHandler success,
                            Adapter::NamePasswordFetchErrorHandler error) { fetch(id, success, error); },
                     Qt::DirectConnection);
    // From here on the JSON overloads. Inside the lambda the type of secret selects the matching
    // overload of the service.
    QObject::connect(m_adapter, qOverload<SecretJsonObject, Adapter::JsonObjectStoreSuccessHandler,
                                          Adapter::JsonObjectStoreErrorHandler>(&Adapter::store),
                     m_adapter,
                     [this](SecretJsonObject secret, Adapter::JsonObjectStoreSuccessHandler success,
                            Adapter::JsonObjectStoreErrorHandler error) { store(secret, success, error); },
                     Qt::DirectConnection);
    QObject::connect(m_adapter, qOverload<SecretJsonObject, Adapter::JsonObjectUpdateSuccessHandler,
                                          Adapter::JsonObjectUpdateErrorHandler>(&Adapter::update),
                     m_adapter,
                     [this](SecretJsonObject secret, Adapter::JsonObjectUpdateSuccessHandler success,
                            Adapter::JsonObjectUpdateErrorHandler error) { update(secret, success, error); },
                     Qt::DirectConnection);
    QObject::connect(m_adapter, qOverload<SecretJsonObject::ID, Adapter::JsonObjectFetchSuccessHandler,
                                          Adapter::JsonObjectFetchErrorHandler>(&Adapter::fetch),
                     m_adapter,
                     [this](SecretJsonObject::ID id, Adapter::JsonObjectFetchSuccessHandler success,
                            Adapter::JsonObjectFetchErrorHandler error) { fetch(id, success, error); },
                     Qt::DirectConnection);
}

void SecretStorageService::disconnectCurrentAdapter()
{
    // Connections stay: the service and its adapters live as long as the
    // application.
}

// Can also be called directly, without an adapter; the handlers are then called in the same way.
void SecretStorageService::store(SecretNamePassword secret, Adapter::NamePasswordStoreSuccessHandler successHandler,
                                 Adapter::NamePasswordStoreErrorHandler errorHandler)
{
    d->storage.storeSecretNamePassword(secret, successHandler, errorHandler);
}

void SecretStorageService::update(SecretNamePassword secret, Adapter::NamePasswordUpdateSuccessHandler successHandler,
                                  Adapter::NamePasswordUpdateErrorHandler errorHandler)
{
    d->storage.updateSecretNamePassword(secret, successHandler, errorHandler);
}

void SecretStorageService::fetch(SecretNamePassword::ID id, Adapter::NamePasswordFetchSuccessHandler successHandler,
                                 Adapter::NamePasswordFetchErrorHandler errorHandler)
{
    d->storage.fetchSecretNamePassword(id, successHandler, errorHandler);
}

// Told apart from the name-password overload by the argument types alone, so the two must keep
// distinct types.
void SecretStorageService::store(SecretJsonObject secret, Adapter::JsonObjectStoreSuccessHandler successHandler,
                                 Adapter::JsonObjectStoreErrorHandler errorHandler)
{
    d->storage.storeSecretJsonObject(secret, successHandler, errorHandler);
}

void SecretStorageService::update(SecretJsonObject secret, Adapter::JsonObjectUpdateSuccessHandler successHandler,
                                  Adapter::JsonObjectUpdateErrorHandler errorHandler)
{
    d->storage.updateSecretJsonObject(secret, successHandler, errorHandler);
}

// The id's type decides how the item is read, so it must belong to the kind that was stored.
void SecretStorageService::fetch(SecretJsonObject::ID id, Adapter::JsonObjectFetchSuccessHandler successHandler,
                                 Adapter::JsonObjectFetchErrorHandler errorHandler)
{
    d->storage.fetchSecretJsonObject(id, successHandler, errorHandler);
}

} // namespace secretstorage
} // namespace VumoSuiteMacos
