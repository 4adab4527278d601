// libsecret first: GLib's headers use names that Qt defines as macros.
#include <libsecret/secret.h>

#include "keychain/keychain.h"
#include "keychain/pkcs12reader_p.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(keychainLogging, "ch.orlaxe.keychain")

namespace keychain {

namespace {

// After a connection or a call that timed out the service is not asked again
// for this long, so a silent bus costs one wait, not one per operation.
// Connections that fail at once are retried at the next operation.
constexpr qint64 RetryAfterMs = 30000;

// Attribute names are stored with the items and are what searches match on, so renaming one would
// leave existing items unfound. The Secret Service does not treat attributes as secret: passwords
// and PKCS#12 data go into the item's value instead.
const char KindAttribute[] = "kind";
const char ServerAttribute[] = "server";
const char AccountAttribute[] = "account";
const char TagAttribute[] = "tag";
const char LabelAttribute[] = "label";
const char PublicKeyHashAttribute[] = "public-key-hash";
const char ReferenceAttribute[] = "reference";
const char UrlAttribute[] = "url";

// Values of the kind attribute. All items share one schema, and the kind keeps a search for one
// sort from returning the others.
const char SecretKind[] = "secret";
const char IdentityKind[] = "identity";
const char PreferenceKind[] = "preference";

const SecretSchema *schema()
{
    // Static because libsecret is handed a pointer to it. With SECRET_SCHEMA_NONE the schema name
    // is matched too, so items of other programs with the same attributes are not found. The entry
    // with the null name ends the list.
    static const SecretSchema s = {
        "ch.orlaxe.vumo.Keychain",
        SECRET_SCHEMA_NONE,
        {
            {KindAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {ServerAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {AccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {TagAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {LabelAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {PublicKeyHashAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {ReferenceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {UrlAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Deleters that let unique_ptr drop one GLib reference. A pointer put into one of these types must
// therefore come with a reference of its own, not a borrowed one.
struct ObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;
using ItemPtr = GObjectPtr<SecretItem>;

struct ValueUnref
{
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct TableUnref
{
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

// Owns the error of one libsecret call.
class Error
{
public:
    ~Error() { reset(); }
    // GLib expects the error pointer to be null before a call, so an earlier error is freed first
    // and one object can serve several calls.
    GError **out()
    {
        reset();
        return &m_error;
    }
    bool isSet() const { return m_error != nullptr; }
    // A null error matches nothing, so this is also false after a call that succeeded.
    bool cancelled() const { return g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
    // Calls are cancelled only by their deadline.
    QString text() const
    {
        if (cancelled())
            return timedOutText();
        return m_error ? QString::fromUtf8(m_error->message) : QString();
    }
    static QString timedOutText() { return QStringLiteral("the Secret Service did not answer in time"); }

private:
    void reset()
    {
        if (m_error)
            g_error_free(m_error);
        m_error = nullptr;
    }
    GError *m_error = nullptr;
};

// Cancels a call that takes longer than the given time.
class Deadline
{
public:
    Deadline(GCancellable *cancellable, int milliseconds)
        : m_thread([this, cancellable, milliseconds] {
              // The predicate covers a finish that comes before the wait begins as well as
              // spurious wake-ups. With 0 milliseconds the call is cancelled at once unless it has
              // already finished.
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_finished; })) {
                  qCInfo(keychainLogging) << "No answer from the Secret Service within" << milliseconds
                                          << "ms: the call is cancelled.";
                  g_cancellable_cancel(cancellable);
              }
          })
    {
    }
    // Wakes the thread early and joins it. After this the cancellable can no longer be cancelled
    // by the deadline, so its state is final and can be read to tell whether time ran out.
    ~Deadline()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last so that it starts after the mutex, the condition and the flag it uses have
    // been constructed.
    std::thread m_thread;
};

// The attribute table of a search or of a new item. The table owns copies of names and values and
// frees them itself; setting a name again replaces its value. set() returns the object so that
// calls can be chained, also on a temporary within one expression.
class Attributes
{
public:
    Attributes() : m_table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {}
    Attributes &set(const char *name, const QString &value)
    {
        g_hash_table_replace(m_table.get(), g_strdup(name), g_strdup(value.toUtf8().constData()));
        return *this;
    }
    GHashTable *table() const { return m_table.get(); }

private:
    TablePtr m_table;
};

// Null when the item lacks the attribute. The text found belongs to the table, so it is copied
// into the QString before the table is released on return.
QString attribute(SecretItem *item, const char *name)
{
    const TablePtr attributes(secret_item_get_attributes(item));
    const auto *value = static_cast<const char *>(attributes ? g_hash_table_lookup(attributes.get(), name) : nullptr);
    return value ? QString::fromUtf8(value) : QString();
}

// The secret that a search loaded; none when the item stayed locked.
Result secretData(SecretItem *item, QByteArray *data)
{
    const ValuePtr value(secret_item_get_secret(item));
    if (!value)
        return Result{Status::Failed, QStringLiteral("the item is locked")};
    gsize length = 0;
    // The bytes belong to the value and go away with it, hence the copy. The length is taken from
    // libsecret because a secret may contain zero bytes.
    const gchar *bytes = secret_value_get(value.get(), &length);
    *data = QByteArray(bytes, int(length));
    return Result::success();
}

// The content type only describes the data to other readers of the item; the length is passed
// explicitly, so binary data with zero bytes is kept whole.
ValuePtr makeValue(const QByteArray &data, const char *contentType)
{
    return ValuePtr(secret_value_new(data.constData(), data.size(), contentType));
}

// Binary identifiers become lower-case hex, for example the bytes 0A FF become "0aff". Attributes
// are text compared exactly, so storing and searching must both go through this function.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// A callback for the answer to the unlock prompt. The QPointer turns null when the context is
// destroyed, and the callback is then dropped.
struct Waiter
{
    QPointer<QObject> context;
    std::function<void(const Result &)> answered;
};

// Everything the operations share: the connection, the failure memory, the
// lock that serialises them and the unlock prompt, which runs beside them.
struct State
{
    // Held for a whole operation, and guards the connection and the failure fields below. The
    // unlock fields have their own mutex, because the prompt's thread must be able to report an
    // answer while another operation holds this one. When both are needed, this one is taken
    // first.
    QMutex mutex;
    SecretService *service = nullptr;
    // Runs only after a timeout; invalid means the service may be asked at once.
    QElapsedTimer sinceFailure;
    QString failure;
    // Set by the first failed connection and cleared by a successful one, so a run of failures is
    // logged as one warning.
    bool warned = false;

    std::mutex unlockMutex;
    std::condition_variable unlockAnswered;
    bool unlockPending = false;
    // The outcome of the latest prompt, kept so that someone who asks after the answer still gets
    // it. A default Result is also what the prompt's thread reports after a successful unlock.
    Result lastUnlock;
    std::vector<Waiter> waiters;
};

State &state()
{
    static State s;
    return s;
}

// Reuses the connection while there is one. The caller must hold the state's mutex. Only a timeout
// starts the pause: 10 s after one the old failure text is returned without a call, after 30 s the
// service is tried again. Any other failure leaves the timer alone.
Result connectService(State &s, GCancellable *cancellable)
{
    if (s.service)
        return Result::success();
    if (s.sinceFailure.isValid() && s.sinceFailure.elapsed() < RetryAfterMs)
        return Result{Status::Unavailable, s.failure};

    Error error;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, error.out());
    if (!service) {
        s.failure = error.text();
        if (error.cancelled())
            s.sinceFailure.start();
        if (!s.warned)
            qCWarning(keychainLogging) << "No Secret Service, the keychain cannot be used:" << s.failure;
        s.warned = true;
        return Result{Status::Unavailable, s.failure};
    }
    s.service = service;
    s.sinceFailure.invalidate();
    s.warned = false;
    return Result::success();
}

// The default collection, connected. Every call of one operation shares its
// cancellable, which the operation's deadline cancels.
struct Session
{
    // Borrowed from the state, which keeps the reference, so it is valid only while the state's
    // mutex is held. The collection and the cancellable are owned here.
    SecretService *service = nullptr;
    GObjectPtr<SecretCollection> collection;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    bool locked = false;

    GCancellable *cancel() const { return cancellable.get(); }
};

Result openSession(State &s, Session *session)
{
    Result result = connectService(s, session->cancel());
    if (!result.ok())
        return result;
    session->service = s.service;

    Error error;
    SecretCollection *collection = secret_collection_for_alias_sync(s.service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, session->cancel(),
                                                                    error.out());
    // No collection and no error means that the service answered but nothing is set as default;
    // the message tells the two apart.
    if (!collection) {
        return Result{Status::Unavailable, error.isSet() ? error.text()
                                                         : QStringLiteral("the keyring has no default collection")};
    }
    session->collection.reset(collection);
    // A snapshot: the collection can be locked or unlocked by others later. withSession() decides
    // from it whether the operation runs or the user is asked.
    session->locked = secret_collection_get_locked(collection);
    return Result::success();
}

void finishUnlock(State &s, const Result &answer)
{
    std::vector<Waiter> waiters;
    {
        // The flag, the answer and the list change under one lock. whenUnlockAnswered() therefore
        // either adds its waiter before the swap or sees the finished answer, and no waiter is
        // left behind.
        const std::lock_guard<std::mutex> lock(s.unlockMutex);
        s.unlockPending = false;
        s.lastUnlock = answer;
        waiters.swap(s.waiters);
    }
    s.unlockAnswered.notify_all();
    for (const Waiter &waiter : waiters) {
        // Queued, so that the callback runs in the event loop of the context's thread and not on
        // the prompt's thread. The function is copied because the list of waiters is gone by the
        // time it is called.
        if (waiter.context) {
            const auto answered = waiter.answered;
            QMetaObject::invokeMethod(waiter.context, [answered, answer] { answered(answer); }, Qt::QueuedConnection);
        }
    }
}

// Asks the service to unlock the collection on a thread of its own: the
// prompt stays open as long as the user needs, and nobody waits for it
// holding the keychain's lock. One prompt at a time.
void startUnlock(State &s, const Session &session)
{
    {
        // The flag is set before the thread exists, so a second locked operation joins the open
        // prompt, and a thread that goes on to waitForUnlock() cannot find the flag still false.
        const std::lock_guard<std::mutex> lock(s.unlockMutex);
        if (s.unlockPending)
            return;
        s.unlockPending = true;
    }
    qCInfo(keychainLogging) << "The keyring is locked: asking the user to unlock it.";
    // The thread outlives the session, and giveUp() may drop the shared service meanwhile, so it
    // takes references of its own and releases them after the call.
    auto *service = static_cast<SecretService *>(g_object_ref(session.service));
    auto *collection = static_cast<SecretCollection *>(g_object_ref(session.collection.get()));
    std::thread([&s, service, collection] {
        // A list of one element on the stack: data, next, previous. It must not be passed to
        // g_list_free(), unlike the list of unlocked objects that the call returns.
        GList objects = {collection, nullptr, nullptr};
        GList *unlocked = nullptr;
        Error error;
        // No cancellable is passed, so the deadline of the operation that found the lock does not
        // close the prompt. The count is the number of objects unlocked: 1 here on success.
        const gint count = secret_service_unlock_sync(service, &objects, nullptr, &unlocked, error.out());
        g_list_free_full(unlocked, g_object_unref);
        g_object_unref(collection);
        g_object_unref(service);
        Result answer;
        if (count > 0) {
            qCInfo(keychainLogging) << "The keyring was unlocked.";
        } else if (error.isSet() && !error.cancelled()) {
            answer = Result{Status::Failed, error.text()};
            qCWarning(keychainLogging) << "Unlocking the keyring failed:" << answer.message;
        } else {
            // The prompt was dismissed: the user chose "Cancel".
            answer = Result{Status::Failed, QStringLiteral("the user refused to unlock the keyring")};
            qCWarning(keychainLogging) << "The user refused to unlock the keyring.";
        }
        finishUnlock(s, answer);
    }).detach();
}

// Blocks without a time limit until no prompt is open. The caller must have released the state's
// mutex. If the answer arrived before this call, the predicate is already true and the stored
// answer is returned at once.
Result waitForUnlock(State &s)
{
    std::unique_lock<std::mutex> lock(s.unlockMutex);
    s.unlockAnswered.wait(lock, [&s] { return !s.unlockPending; });
    return s.lastUnlock;
}

// A call that ran into its deadline: the service is taken for silent, dropped
// and not asked again for a while.
Result giveUp(State &s)
{
    if (s.service) {
        g_object_unref(s.service);
        s.service = nullptr;
    }
    // When connecting was what timed out, connectService() has just started the timer and logged
    // its warning, so this second one is skipped.
    if (!s.sinceFailure.isValid() || s.sinceFailure.elapsed() >= RetryAfterMs) {
        qCWarning(keychainLogging) << "The Secret Service did not answer in time; it is not asked again for"
                                   << RetryAfterMs / 1000 << "s.";
    }
    s.failure = Error::timedOutText();
    s.sinceFailure.start();
    return Result{Status::Unavailable, s.failure};
}

// Without an application object no thread counts as the main one, and every caller waits for the
// unlock prompt.
bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Appends every matching item to the list. An item matches when it has all the given attributes,
// whatever others it carries. Finding nothing is a success with no items added, which is why the
// error and not the list is tested.
Result search(const Session &session, const Attributes &attributes, bool loadSecrets, std::vector<ItemPtr> *items)
{
    Error error;
    // The collection was unlocked before the operation; a prompt per search
    // would only repeat a refusal.
    const int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    GList *found = secret_collection_search_sync(session.collection.get(), schema(), attributes.table(),
                                                 SecretSearchFlags(flags), session.cancel(), error.out());
    if (error.isSet()) {
        g_list_free_full(found, g_object_unref);
        return Result{Status::Failed, error.text()};
    }
    for (GList *l = found; l; l = l->next)
        items->emplace_back(static_cast<SecretItem *>(l->data));
    // Only the links are freed: the reference to each item has passed to the list of the caller.
    g_list_free(found);
    return Result::success();
}

// Adds an item without replacing one that has the same attributes, so callers that want no
// duplicates look or delete first, within the same operation.
Result createItem(const Session &session, const Attributes &attributes, const QString &label,
                  const ValuePtr &value)
{
    Error error;
    SecretItem *item = secret_item_create_sync(session.collection.get(), schema(), attributes.table(),
                                               label.toUtf8().constData(), value.get(), SECRET_ITEM_CREATE_NONE,
                                               session.cancel(), error.out());
    if (!item)
        return Result{Status::Failed, error.isSet() ? error.text() : QStringLiteral("the item was not created")};
    // Only the local proxy is released; the item stays in the keyring.
    g_object_unref(item);
    return Result::success();
}

Result deleteItem(const Session &session, SecretItem *item)
{
    Error error;
    if (!secret_item_delete_sync(item, session.cancel(), error.out()))
        return Result{Status::Failed, error.text()};
    return Result::success();
}

// Matches the id under any account, since a search ignores attributes it was not given.
Attributes secretQuery(const QString &id)
{
    Attributes attributes;
    attributes.set(KindAttribute, QLatin1String(SecretKind)).set(ServerAttribute, id);
    return attributes;
}

// A null account is none: the item carries no account attribute and is found
// by its id alone, whatever account an older item may hold.
Attributes secretQuery(const QString &id, const QString &account)
{
    Attributes attributes = secretQuery(id);
    if (!account.isNull())
        attributes.set(AccountAttribute, account);
    return attributes;
}

// All identities; callers narrow it with set(), or add the remaining attributes to describe a new
// item.
Attributes identityQuery()
{
    Attributes attributes;
    attributes.set(KindAttribute, QLatin1String(IdentityKind));
    return attributes;
}

Attributes preferenceQuery(const QString &url)
{
    Attributes attributes;
    attributes.set(KindAttribute, QLatin1String(PreferenceKind)).set(UrlAttribute, url);
    return attributes;
}

// The file and its password are kept together so that readIdentity() can open it without asking
// the user. Both are Base64 because a JSON string cannot hold arbitrary bytes.
QByteArray identitySecret(const QByteArray &pkcs12, const QByteArray &password)
{
    const QJsonObject object{{QStringLiteral("pkcs12"), QString::fromLatin1(pkcs12.toBase64())},
                             {QStringLiteral("password"), QString::fromLatin1(password.toBase64())}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Result readIdentity(SecretItem *item, Identity *identity)
{
    QByteArray secret;
    const Result loaded = secretData(item, &secret);
    if (!loaded.ok())
        return loaded;
    // Broken JSON gives an empty object and so an empty file and password; what to make of those
    // is left to readPkcs12(), whose failure becomes InvalidData.
    const QJsonObject object = QJsonDocument::fromJson(secret).object();
    const QByteArray pkcs12 = QByteArray::fromBase64(object.value(QStringLiteral("pkcs12")).toString().toLatin1());
    const QByteArray password = QByteArray::fromBase64(object.value(QStringLiteral("password")).toString().toLatin1());
    Identity read;
    const Result result = detail::readPkcs12(pkcs12, password, &read);
    if (!result.ok())
        return Result{Status::InvalidData, QStringLiteral("stored identity cannot be read: ") + result.message};
    // The reference and the tag were assigned at import and are not part of the PKCS#12 file, so
    // they come from the attributes. The output is written only once everything has been read.
    read.reference = QByteArray::fromHex(attribute(item, ReferenceAttribute).toLatin1());
    read.tag = attribute(item, TagAttribute);
    *identity = read;
    return Result::success();
}

// The first item that matches, with its secret when asked.
Result findFirst(const Session &session, const Attributes &attributes, bool loadSecrets, const QString &notFound,
                 ItemPtr *item)
{
    std::vector<ItemPtr> items;
    const Result result = search(session, attributes, loadSecrets, &items);
    if (!result.ok())
        return result;
    // No match becomes NotFound here, which callers that add items take as leave to go on. With
    // several matches the first in the service's order is used.
    if (items.empty())
        return Result{Status::NotFound, notFound};
    *item = std::move(items.front());
    return Result::success();
}

Result findIdentity(const Session &session, const char *name, const QByteArray &value, bool load, ItemPtr *item)
{
    // Refused before the search, since an empty identifier names no particular identity.
    if (value.isEmpty())
        return Result{Status::NotFound, QStringLiteral("no identity for an empty identifier")};
    return findFirst(session, identityQuery().set(name, hex(value)), load, QStringLiteral("no such identity"), item);
}

enum class Unlock { Needed, NotNeeded };

// Runs an operation on the default collection, one operation at a time and
// within the deadline, waiting for the lock included. A locked collection is
// unlocked first: the main thread is told to come back later, other threads
// wait for the user's answer.
template <typename Operation>
Result withSession(Operation operation, Unlock unlock = Unlock::Needed)
{
    State &s = state();
    // At most two passes: one that may find the collection locked and one after the user has
    // unlocked it. The operation runs in one of them at most. It runs with the mutex held, so it
    // must not call the Keychain's public methods, and each of its calls needs the session's
    // cancellable for the deadline to reach it.
    for (int attempt = 0;; ++attempt) {
        // Each pass has its own deadline, so the time the user spends at the prompt does not
        // count. Waiting for the mutex does: with a limit of 5000 ms, a wait of 2000 would leave
        // 3000 for the calls.
        const QDeadlineTimer deadline(Keychain::ConnectTimeoutMs);
        if (!s.mutex.tryLock(int(deadline.remainingTime())))
            return Result{Status::Unavailable, QStringLiteral("the keychain is busy")};
        Result result;
        bool locked = false;
        {
            Session session;
            {
                // The inner block ends the timer before the cancellable is checked below, so a
                // cancellation cannot slip in after the check.
                const Deadline timer(session.cancel(), int(qMax<qint64>(0, deadline.remainingTime())));
                result = openSession(s, &session);
                locked = result.ok() && unlock == Unlock::Needed && session.locked;
                if (locked)
                    startUnlock(s, session);
                else if (result.ok())
                    result = operation(session);
            }
            // Time ran out, whatever the calls returned: the connection is dropped while the mutex
            // is still held.
            if (g_cancellable_is_cancelled(session.cancel()))
                result = giveUp(s);
        }
        // Released after the session is gone and before any wait for the user; otherwise every
        // other operation would report a busy keychain while the prompt is open.
        s.mutex.unlock();
        // When the collection was locked, the result is still the success of openSession() and the
        // operation has not run, so it must not be returned as the answer.
        if (!locked || !result.ok())
            return result;
        if (attempt > 0)
            return Result{Status::Failed, QStringLiteral("the default collection stays locked")};
        // Waiting here would block the event loop for as long as the prompt is open. The caller
        // can use whenUnlockAnswered() and then repeat the operation.
        if (onMainThread())
            return Result{Status::UnlockPending, QStringLiteral("the keyring is locked: waiting for the user to unlock it")};
        const Result answer = waitForUnlock(s);
        if (!answer.ok())
            return answer;
    }
}

// Loads the secret along with the item, because readIdentity() needs the stored file and password.
Result identityBy(const char *name, const QByteArray &value, Identity *identity)
{
    return withSession([&](const Session &session) {
        ItemPtr item;
        const Result result = findIdentity(session, name, value, true, &item);
        return result.ok() ? readIdentity(item.get(), identity) : result;
    });
}

} // namespace

// The operation is empty: what counts is the connecting and unlocking that withSession() does
// before it.
Result Keychain::open()
{
    return withSession([](const Session &) { return Result::success(); });
}

void Keychain::whenUnlockAnswered(QObject *context, std::function<void(const Result &)> answered)
{
    State &s = state();
    Result answer;
    {
        const std::lock_guard<std::mutex> lock(s.unlockMutex);
        // Checked under the lock that finishUnlock() takes, so an answer arriving now is not
        // missed.
        if (s.unlockPending) {
            s.waiters.push_back(Waiter{context, std::move(answered)});
            return;
        }
        answer = s.lastUnlock;
    }
    // Queued even though the answer is known, so the callback never runs inside this call.
    QMetaObject::invokeMethod(context, [answered, answer] { answered(answer); }, Qt::QueuedConnection);
}

Result Keychain::defaultCollectionPath(QString *path)
{
    // The path is known for a locked collection too, so no prompt is opened for it.
    return withSession(
        [&](const Session &session) {
            *path = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(session.collection.get())));
            return Result::success();
        },
        Unlock::NotNeeded);
}

Result Keychain::addSecret(const QString &id, const QString &account, const QByteArray &data)
{
    return withSession([&](const Session &session) {
        ItemPtr item;
        const Result result = findFirst(session, secretQuery(id, account), false, QString(), &item);
        if (result.ok())
            return Result{Status::AlreadyExists, QStringLiteral("an item with this id and account exists")};
        // NotFound is the wanted outcome; any other failure means that it is unknown whether the
        // item exists. The check and the creation share one operation, so two threads adding the
        // same item cannot both find it absent.
        if (result.status != Status::NotFound)
            return result;
        return createItem(session, secretQuery(id, account), id,
                          makeValue(data, "application/octet-stream"));
    });
}

Result Keychain::updateSecret(const QString &id, const QString &account, const QByteArray &data)
{
    return withSession([&](const Session &session) {
        ItemPtr item;
        const Result result = findFirst(session, secretQuery(id, account), false,
                                        QStringLiteral("no item with this id and account"), &item);
        if (!result.ok())
            return result;
        Error error;
        // Replaces only the value; the label and the attributes stay. The temporary value lives
        // until the call has returned.
        if (!secret_item_set_secret_sync(item.get(), makeValue(data, "application/octet-stream").get(),
                                         session.cancel(), error.out()))
            return Result{Status::Failed, error.text()};
        return Result::success();
    });
}

Result Keychain::lookupSecret(const QString &id, QString *account, QByteArray *data)
{
    return withSession([&](const Session &session) {
        ItemPtr item;
        QByteArray secret;
        Result result = findFirst(session, secretQuery(id), true, QStringLiteral("no item with this id"), &item);
        if (result.ok())
            result = secretData(item.get(), &secret);
        // The outputs are set together or not at all. The account is null when the item was stored
        // without one.
        if (result.ok()) {
            *account = attribute(item.get(), AccountAttribute);
            *data = secret;
        }
        return result;
    });
}

Result Keychain::addIdentity(const QByteArray &pkcs12, const QByteArray &password, const QString &tag,
                             Identity *stored)
{
    // The file is opened before the service is involved, so a wrong password or a damaged file is
    // reported without an unlock prompt.
    Identity identity;
    const Result read = detail::readPkcs12(pkcs12, password, &identity);
    if (!read.ok())
        return read;

    return withSession([&](const Session &session) {
        ItemPtr item;
        // Duplicates are recognised by the public key, so another file with the same key, say with
        // a renewed certificate, counts as already present.
        const Result result = findIdentity(session, PublicKeyHashAttribute, identity.publicKeyHash, false, &item);
        if (result.ok())
            return Result{Status::AlreadyExists, QStringLiteral("the identity is already in the keychain")};
        if (result.status != Status::NotFound)
            return result;

        // Four 32-bit numbers give a reference of 16 bytes, stored as 32 hex digits. It is made
        // anew for each import, so an identity that is removed and added again gets a different
        // one.
        quint32 random[4];
        QRandomGenerator::system()->fillRange(random);
        identity.reference = QByteArray(reinterpret_cast<const char *>(random), sizeof random);
        identity.tag = tag;
        Attributes attributes = identityQuery();
        attributes.set(TagAttribute, tag)
            .set(LabelAttribute, identity.label)
            .set(PublicKeyHashAttribute, hex(identity.publicKeyHash))
            .set(ReferenceAttribute, hex(identity.reference));
        const Result created = createItem(session, attributes, identity.label.isEmpty() ? tag : identity.label,
                                          makeValue(identitySecret(pkcs12, password), "application/json"));
        if (created.ok())
            *stored = identity;
        return created;
    });
}

Result Keychain::identityByReference(const QByteArray &reference, Identity *identity)
{
    return identityBy(ReferenceAttribute, reference, identity);
}

Result Keychain::identityByPublicKeyHash(const QByteArray &publicKeyHash, Identity *identity)
{
    return identityBy(PublicKeyHashAttribute, publicKeyHash, identity);
}

Result Keychain::identities(QList<Identity> *identities)
{
    return withSession([&](const Session &session) {
        std::vector<ItemPtr> items;
        const Result result = search(session, identityQuery(), true, &items);
        if (!result.ok())
            return result;
        // Cleared only after the search has succeeded, so a failure leaves the caller's list as it
        // was. One unreadable identity is logged and left out without failing the rest.
        identities->clear();
        for (const ItemPtr &item : items) {
            Identity identity;
            const Result read = readIdentity(item.get(), &identity);
            if (read.ok())
                identities->append(identity);
            else
                qCWarning(keychainLogging) << "Identity" << attribute(item.get(), TagAttribute) << "left out:" << read.message;
        }
        return Result::success();
    });
}

Result Keychain::removeIdentity(const QByteArray &reference)
{
    return withSession([&](const Session &session) {
        ItemPtr item;
        // The item is found by its attributes alone, so an identity whose stored file can no
        // longer be read can still be removed.
        const Result result = findIdentity(session, ReferenceAttribute, reference, false, &item);
        return result.ok() ? deleteItem(session, item.get()) : result;
    });
}

Result Keychain::setPreferredIdentity(const QString &url, const QByteArray &reference)
{
    return withSession([&](const Session &session) {
        ItemPtr identity;
        // The identity must exist before anything is deleted; an unknown reference leaves the
        // earlier preference in place.
        Result result = findIdentity(session, ReferenceAttribute, reference, false, &identity);
        if (!result.ok())
            return result;
        std::vector<ItemPtr> earlier;
        result = search(session, preferenceQuery(url), false, &earlier);
        // Items are not replaced on creation, so all earlier ones for this URL go first. The loop
        // stops at the first failure, and then no new preference is written.
        for (auto it = earlier.begin(); result.ok() && it != earlier.end(); ++it)
            result = deleteItem(session, it->get());
        if (!result.ok())
            return result;
        return createItem(session, preferenceQuery(url).set(ReferenceAttribute, hex(reference)),
                          QStringLiteral("Preferred identity for ") + url,
                          makeValue(hex(reference).toLatin1(), "text/plain"));
    });
}

Result Keychain::preferredIdentity(const QString &url, QByteArray *reference)
{
    return withSession([&](const Session &session) {
        ItemPtr item;
        const Result result
            = findFirst(session, preferenceQuery(url), false, QStringLiteral("no preference for this URL"), &item);
        // Read from the attribute, so the secret need not be loaded. Whether the identity still
        // exists is not checked here; identityByReference() tells.
        if (result.ok())
            *reference = QByteArray::fromHex(attribute(item.get(), ReferenceAttribute).toLatin1());
        return result;
    });
}

} // namespace keychain
