#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QObject;

// The user's login keyring through the Secret Service (libsecret): our
// stand-in for the platform keychain. Every item lives in the default
// collection under one schema of ours and is one of three kinds:
//
// - application secrets: attributes "server" (the secret's id) and
//   "account"; the secret holds the data;
// - identities: a certificate with its private key, kept as the PKCS#12 bytes
//   and the password that opens them (both only inside the secret); the
//   attributes are the application tag, the label (first subject common
//   name), the public-key hash and a persistent reference;
// - preferences: which identity (by persistent reference) is preferred for
//   a URL.
//
// Every operation connects to the Secret Service when it needs to and gives
// up after at most five seconds in all, so a missing or silent service never
// hangs the caller. A locked default collection is unlocked in the
// background, which may prompt the user: the application's main thread gets
// UnlockPending at once and learns the answer through whenUnlockAnswered,
// other threads wait for the answer. Operations are serialised, may be called
// from any thread and block until done. Nothing secret (data, passwords, PKCS#12
// bytes, keys) is ever written to the log or to an attribute.
namespace keychain {

enum class Status {
    Ok,
    NotFound,       // no such item
    AlreadyExists,  // an item with the same identifying attributes exists
    Unavailable,    // no Secret Service, or no default collection
    BadPassword,    // the PKCS#12 data does not open with the password
    InvalidData,    // not a PKCS#12 file, or it holds no identity
    MultipleIdentities,
    Failed,         // the Secret Service refused (text in message)
    UnlockPending,  // the collection is locked and the user has not answered the unlock prompt yet
};

struct Result
{
    Status status = Status::Ok;
    QString message; // for the log; never holds secret data

    bool ok() const { return status == Status::Ok; }
    static Result success() { return Result(); }
};

// An identity as stored, read back from its PKCS#12 data.
struct Identity
{
    QByteArray reference;     // persistent reference: 16 random bytes
    QByteArray publicKeyHash; // SHA-1 of the certificate's public key (20 bytes)
    QString tag;              // application tag
    QString label;            // first common name of the certificate's subject
    QByteArray certificate;   // DER
    QByteArray privateKey;    // PKCS#8 PEM, unencrypted: keep it in memory only
    QList<QByteArray> caCertificates; // DER, in the order of the PKCS#12 file
};

class Keychain
{
public:
    // The longest wait for the Secret Service to carry out one operation,
    // connecting included.
    static constexpr int ConnectTimeoutMs = 5000;

    // Connects and unlocks the default collection. A failed or refused unlock
    // is reported as Failed.
    static Result open();
    // Calls `answered` on the thread of `context` (queued, never inside this
    // call) when the unlock prompt that gave an UnlockPending is answered: Ok
    // when the collection was unlocked, Failed when the user refused or the
    // unlock failed. Without an open prompt, with the answer to the last one.
    static void whenUnlockAnswered(QObject *context, std::function<void(const Result &)> answered);
    // The D-Bus object path of the default collection ("keychain path").
    static Result defaultCollectionPath(QString *path);

    // Application secrets. A null account is none: the item gets no account
    // attribute and is found by its id alone; the empty text is an account.
    static Result addSecret(const QString &id, const QString &account, const QByteArray &data);
    // Replaces the data of the item with this id and account; never adds one.
    static Result updateSecret(const QString &id, const QString &account, const QByteArray &data);
    // The first item with this id, whatever its account.
    static Result lookupSecret(const QString &id, QString *account, QByteArray *data);

    // Stores the PKCS#12 data as one identity when it opens with the password
    // and holds exactly one private key with its certificate; the stored
    // identity (with its new persistent reference) goes to `stored`. An
    // identity with the same public-key hash is refused.
    static Result addIdentity(const QByteArray &pkcs12, const QByteArray &password, const QString &tag,
                              Identity *stored);
    static Result identityByReference(const QByteArray &reference, Identity *identity);
    static Result identityByPublicKeyHash(const QByteArray &publicKeyHash, Identity *identity);
    // Every identity of the default collection; an identity whose data no
    // longer opens is left out (and logged).
    static Result identities(QList<Identity> *identities);
    static Result removeIdentity(const QByteArray &reference);

    // Makes the identity with this reference the preferred one for the URL,
    // replacing an earlier preference for it.
    static Result setPreferredIdentity(const QString &url, const QByteArray &reference);
    static Result preferredIdentity(const QString &url, QByteArray *reference);
};

} // namespace keychain
