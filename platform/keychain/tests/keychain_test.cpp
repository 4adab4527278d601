// Runs inside a keyring session of its own (tools/keyring/session.sh);
// secret-tool looks at the items from outside.
#include <keychain/keychain.h>
#include <keychaintest/identityfactory.h>

#include <testsupport/logcapture.h>
#include <testsupport/qtprinters.h>

#include <QEventLoop>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <functional>
#include <thread>

#include <signal.h>

#include <gtest/gtest.h>

using keychain::Identity;
using keychain::Keychain;
using keychain::Status;
using keychaintest::secretToolSearch;

namespace {

// Gives failures a readable name instead of a number. The switch has no default, so a compiler
// that checks enum switches can point out a status added later; until it is listed here it yields
// a null text.
QString statusText(Status status)
{
    switch (status) {
    case Status::Ok: return QStringLiteral("Ok");
    case Status::NotFound: return QStringLiteral("NotFound");
    case Status::AlreadyExists: return QStringLiteral("AlreadyExists");
    case Status::Unavailable: return QStringLiteral("Unavailable");
    case Status::BadPassword: return QStringLiteral("BadPassword");
    case Status::InvalidData: return QStringLiteral("InvalidData");
    case Status::MultipleIdentities: return QStringLiteral("MultipleIdentities");
    case Status::Failed: return QStringLiteral("Failed");
    case Status::UnlockPending: return QStringLiteral("UnlockPending");
    }
    return QString();
}

// Status comparisons that show the message of an unexpected result.
#define EXPECT_STATUS(expected, call)                                                                              \
    do {                                                                                                           \
        const keychain::Result result_ = (call);                                                                   \
        EXPECT_EQ(statusText(expected), statusText(result_.status)) << result_.message.toStdString();              \
    } while (false)
// The call is evaluated once and its result kept for the message. ASSERT_TRUE returns from the
// enclosing function, so this macro fits only functions returning void, and inside a helper it
// ends the helper, not the test that called it.
#define ASSERT_OK(call)                                                                                            \
    do {                                                                                                           \
        const keychain::Result result_ = (call);                                                                   \
        ASSERT_TRUE(result_.ok()) << statusText(result_.status).toStdString() << ": " << result_.message.toStdString(); \
    } while (false)

// The id and the account together identify a secret: "service.one" is accepted for alice and again
// for bob, while a repeated pair is refused even when the data differs.
TEST(KeychainSecretsTest, AddRefusesAnExistingIdAndAccount)
{
    ASSERT_OK(Keychain::addSecret("service.one", "alice", "first"));
    EXPECT_STATUS(Status::AlreadyExists, Keychain::addSecret("service.one", "alice", "second"));
    EXPECT_STATUS(Status::Ok, Keychain::addSecret("service.one", "bob", "other account"));
    EXPECT_STATUS(Status::Ok, Keychain::addSecret("service.two", "", "{}"));
    EXPECT_STATUS(Status::AlreadyExists, Keychain::addSecret("service.two", "", "{\"again\":1}"));

    QString account;
    QByteArray data;
    ASSERT_OK(Keychain::lookupSecret("service.two", &account, &data));
    // Qt compares a null and an empty string as equal, so this check accepts either for the empty
    // account.
    EXPECT_EQ(QString(), account);
    EXPECT_EQ(QByteArray("{}"), data);

    // Seen from outside: id and account as attributes, nothing else.
    const auto items = secretToolSearch({"server", "service.one"});
    // Two items for three attempts: the refused second add for alice must not have left an item
    // behind.
    ASSERT_EQ(2, items.size());
    QSet<QString> accounts;
    for (const auto &item : items) {
        // Comparing the whole key set makes an additional attribute fail as well as a missing one.
        EXPECT_EQ(QSet<QString>({"kind", "server", "account"}), QSet<QString>(item.keyBegin(), item.keyEnd()));
        EXPECT_EQ("secret", item.value("kind"));
        accounts.insert(item.value("account"));
    }
    EXPECT_EQ(QSet<QString>({"alice", "bob"}), accounts);
}

TEST(KeychainSecretsTest, UpdateChangesAnExistingItemOnly)
{
    EXPECT_STATUS(Status::NotFound, Keychain::updateSecret("absent", "", "data"));
    // Looked up from outside, so an update that reported NotFound but still created an item would
    // be caught.
    EXPECT_TRUE(secretToolSearch({"server", "absent"}).isEmpty());

    ASSERT_OK(Keychain::addSecret("service", "alice", "old data"));
    // Found by id and account, whatever data it holds.
    const QByteArray binary("new\0data\xff", 9);
    // The explicit length keeps the zero byte and what follows it: 3 bytes of "new", 1 zero, 4 of
    // "data" and 1 of 0xff make 9. A conversion to text on the way would damage the zero or the
    // 0xff.
    ASSERT_OK(Keychain::updateSecret("service", "alice", binary));
    EXPECT_STATUS(Status::NotFound, Keychain::updateSecret("service", "bob", "data"));

    QString account;
    QByteArray data;
    ASSERT_OK(Keychain::lookupSecret("service", &account, &data));
    EXPECT_EQ("alice", account);
    EXPECT_EQ(binary, data);
    EXPECT_EQ(1, secretToolSearch({"server", "service"}).size());

    // Empty data is a value like any other: the item stays and its lookup succeeds with no bytes,
    // whereas an unknown id gives NotFound.
    ASSERT_OK(Keychain::updateSecret("service", "alice", QByteArray()));
    ASSERT_OK(Keychain::lookupSecret("service", &account, &data));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_STATUS(Status::NotFound, Keychain::lookupSecret("absent", &account, &data));
}

TEST(KeychainTest, DefaultCollectionPathIsTheDefaultAlias)
{
    // Asks the service directly over D-Bus, so the expected path does not come from the keychain
    // itself.
    const QByteArray reply = keychaintest::run(
        "gdbus", {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                  "--method", "org.freedesktop.Secret.Service.ReadAlias", "default"});
    QString path;
    ASSERT_OK(Keychain::defaultCollectionPath(&path));
    EXPECT_FALSE(path.isEmpty());
    // gdbus prints the reply as a one-element tuple ending in a newline: for the path /a/b the
    // trimmed text is (objectpath '/a/b',).
    EXPECT_EQ(QStringLiteral("(objectpath '%1',)").arg(path), QString::fromUtf8(reply.trimmed()));
}

// Goes through the bus because Keychain offers no way to lock. The Lock method takes an array of
// object paths, hence the brackets around the single path.
void lockDefaultCollection()
{
    QString path;
    ASSERT_OK(Keychain::defaultCollectionPath(&path));
    keychaintest::run("gdbus", {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                                "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                                QStringLiteral("['%1']").arg(path)});
}

// The secret is stored before the collection is locked, so the later lookup has an item to find
// and its failure comes from the lock, not from a missing item.
TEST(KeychainTest, LockedCollectionThatCannotBeUnlockedFails)
{
    ASSERT_OK(Keychain::addSecret("service", "alice", "data"));
    lockDefaultCollection();
    // The service asks its prompter for the password, which has no display
    // in the test session: the collection stays locked and says so. The
    // main thread is not kept waiting for the answer; other threads are.
    EXPECT_STATUS(Status::UnlockPending, Keychain::open());
    // Starts with a status that the test does not expect, so an answer that was never filled in
    // cannot pass for Failed.
    keychain::Result answer{Status::NotFound, QString()};
    bool answered = false;
    QEventLoop loop;
    // The answer is queued to the loop's thread, which is this one, so the callback runs inside
    // loop.exec() and its quit() cannot come too early and be lost.
    Keychain::whenUnlockAnswered(&loop, [&](const keychain::Result &result) {
        answer = result;
        answered = true;
        loop.quit();
    });
    // Ends the loop after 20 s if no answer arrives; the assertion on `answered` then fails
    // instead of the test hanging.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(answered);
    EXPECT_STATUS(Status::Failed, answer);

    keychain::Result fromWorker;
    QString account;
    QByteArray data;
    // Outside the main thread the same locked collection makes the call wait for the answer, so
    // Failed is expected here and not UnlockPending. The results are read only after the join,
    // when the worker can no longer write to them.
    std::thread worker([&] { fromWorker = Keychain::lookupSecret("service", &account, &data); });
    worker.join();
    EXPECT_STATUS(Status::Failed, fromWorker);
    EXPECT_TRUE(data.isEmpty());
}

// Stops the process that owns the Secret Service's name, so calls reach it
// and stay unanswered; it goes on again with the object.
class StalledSecretService
{
public:
    // Asks the bus which process owns the name. A reply such as "(uint32 1234,)" gives 1234; one
    // that does not match gives 0. The test for a positive id matters because kill with 0 would
    // signal the test's own process group.
    StalledSecretService()
    {
        const QByteArray reply = keychaintest::run(
            "gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                      "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.freedesktop.secrets"});
        const QRegularExpressionMatch match = QRegularExpression("uint32 (\\d+)").match(QString::fromUtf8(reply));
        m_pid = match.hasMatch() ? match.captured(1).toInt() : 0;
        if (m_pid > 0)
            ::kill(m_pid, SIGSTOP);
    }
    // Resuming in the destructor covers a test that leaves early through a failed assertion;
    // otherwise the service would stay stopped for whoever calls it next.
    ~StalledSecretService()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
    }
    bool stalled() const { return m_pid > 0; }

private:
    pid_t m_pid = 0;
};

TEST(KeychainTest, StalledSecretServiceEndsEveryCallWithinTheDeadline)
{
    // Connected while the service still answers.
    ASSERT_OK(Keychain::addSecret("service", "alice", "data"));
    // Has to be a named object: a temporary would resume the service at the end of this statement.
    const StalledSecretService stall;
    // If no process was found the service would still answer, and the checks below would fail for
    // a misleading reason.
    ASSERT_TRUE(stall.stalled());

    QString text;
    QByteArray bytes;
    Identity identity;
    QList<Identity> identities;
    const std::function<keychain::Result()> operations[] = {
        [&] { return Keychain::lookupSecret("service", &text, &bytes); },
        [] { return Keychain::addSecret("other", "bob", "data"); },
        [] { return Keychain::updateSecret("service", "alice", "new"); },
        [&] { return Keychain::identities(&identities); },
        [] { return Keychain::removeIdentity(QByteArray(16, 'r')); },
        [] { return Keychain::setPreferredIdentity("https://records.example/", QByteArray(16, 'r')); },
        [&] { return Keychain::identityByPublicKeyHash(QByteArray(20, 'h'), &identity); },
        [] { return Keychain::open(); },
    };
    // The calls block their thread by design: each ends in a clear error,
    // none holds the thread beyond the deadline. The first runs into it; the
    // others are not sent to the silent service at all.
    const testsupport::LogCapture log;
    // The same status and text are expected from the call that runs into the deadline and from
    // those turned away after it, so callers need not tell them apart.
    for (const auto &operation : operations) {
        const keychain::Result result = operation();
        EXPECT_EQ(statusText(Status::Unavailable), statusText(result.status)) << result.message.toStdString();
        EXPECT_EQ(QStringLiteral("the Secret Service did not answer in time"), result.message);
    }
    const QRegularExpression cancelled(QStringLiteral("^No answer from the Secret Service within (\\d+) ms: "));
    QList<int> deadlines;
    for (const testsupport::CapturedMessage &message : log.messages()) {
        const QRegularExpressionMatch match = cancelled.match(message.text);
        if (match.hasMatch())
            deadlines << match.captured(1).toInt();
    }
    // One line for eight calls shows that only the first waited. The number it reports must lie
    // from 1 to 5000, so the wait is bounded by the time allowed for a whole operation.
    ASSERT_EQ(deadlines.size(), 1) << log.dump().toStdString();
    EXPECT_GT(deadlines.first(), 0);
    EXPECT_LE(deadlines.first(), Keychain::ConnectTimeoutMs);
    const QString givenUp =
        QStringLiteral("The Secret Service did not answer in time; it is not asked again for 30 s.");
    // Holds as long as the eight calls finish within the 30 s named in the message, which they do
    // when only the first has to wait.
    EXPECT_EQ(log.count(givenUp), 1) << log.dump().toStdString();
}

// googletest builds a new fixture for each test, so each one runs SetUp again and works with its
// own authority and certificates. What the tests put into the keyring is not removed here.
class KeychainIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        files.makeAuthority("ca", "Keychain Test CA");
        files.makeCertificate("alice", "ca", "/CN=Alice Example/O=Practice", {"extendedKeyUsage=clientAuth"});
        // Bob's common name comes after the organisation and Alice's before it, so a label taken
        // from the first subject entry instead of the common name would show up.
        files.makeCertificate("bob", "ca", "/O=Practice/CN=Bob Example", {});
    }

    // Stores a certificate made in SetUp, with its CA, under the password "pass". It checks with
    // EXPECT because the fatal assertions cannot be used in a function that returns a value.
    Identity add(const QString &name, const QString &tag)
    {
        Identity identity;
        const keychain::Result result
            = Keychain::addIdentity(files.read(files.makePkcs12(name, {"ca"}, "pass")), "pass", tag, &identity);
        EXPECT_TRUE(result.ok()) << result.message.toStdString();
        return identity;
    }

    keychaintest::IdentityFactory files;
};

TEST_F(KeychainIdentityTest, StoresOneIdentityWithItsAttributes)
{
    const QByteArray p12 = files.read(files.makePkcs12("alice", {"ca"}, "secret"));
    Identity stored;
    ASSERT_OK(Keychain::addIdentity(p12, "secret", "Vumo-S-123", &stored));

    EXPECT_EQ(16, stored.reference.size());
    // A subject key identifier is commonly the SHA-1 of the public key, which gives a second
    // source for the hash. In hex its 20 bytes become 40 digits.
    EXPECT_EQ(files.subjectKeyIdentifier("alice"), stored.publicKeyHash.toHex());
    EXPECT_EQ("Alice Example", stored.label);
    EXPECT_EQ("Vumo-S-123", stored.tag);
    EXPECT_EQ(files.certificateDer("alice"), stored.certificate);
    // The list must hold the authority alone; Alice's own certificate belongs in `certificate` and
    // not among the CAs.
    EXPECT_EQ(QList<QByteArray>{files.certificateDer("ca")}, stored.caCertificates);
    // The stored key has been written anew as PEM, so its text may differ from the key file. An
    // equal modulus shows that it is the same RSA key.
    EXPECT_EQ(keychaintest::rsaModulus(files.read("alice.key")), keychaintest::rsaModulus(stored.privateKey));

    const auto items = secretToolSearch({"tag", "Vumo-S-123"});
    ASSERT_EQ(1, items.size());
    // The whole map is compared, so a password, key or certificate that turned up as an attribute
    // would fail the test. The hash and the reference appear as hex, the 16-byte reference as 32
    // digits.
    const QMap<QString, QString> expected{{"kind", "identity"},
                                          {"tag", "Vumo-S-123"},
                                          {"label", "Alice Example"},
                                          {"public-key-hash", QString::fromLatin1(stored.publicKeyHash.toHex())},
                                          {"reference", QString::fromLatin1(stored.reference.toHex())}};
    EXPECT_EQ(expected, items.first());
}

TEST_F(KeychainIdentityTest, StoresOnlyWhatOpensAsExactlyOneIdentity)
{
    // Carol is needed only as the second key holder in the file with two identities.
    files.makeCertificate("carol", "ca", "/CN=Carol Example", {});
    const QByteArray alice = files.read(files.makePkcs12("alice", {"ca"}, "pass"));
    Identity stored;
    ASSERT_OK(Keychain::addIdentity(alice, "pass", "Vumo-S-1", &stored));

    // Entries of a braced list are evaluated in order, and the second relies on it: it reads
    // "bob.p12" after the first has made Bob's PKCS#12 file. Keep those two in this order.
    const struct
    {
        const char *what;
        QByteArray data;
        QByteArray password;
        Status status;
    } cases[] = {
        {"wrong password", files.read(files.makePkcs12("bob", {}, "pass")), "wrong", Status::BadPassword},
        {"empty password for a protected file", files.read("bob.p12"), "", Status::BadPassword},
        {"not PKCS#12", files.read("bob.crt"), "pass", Status::InvalidData},
        {"empty data", QByteArray(), "pass", Status::InvalidData},
        {"certificates only", files.read(files.makeCertificatesOnlyPkcs12("bob", "pass")), "pass", Status::InvalidData},
        {"two identities", files.read(files.makeTwoIdentityPkcs12("two", "bob", "carol", "pass")), "pass",
         Status::MultipleIdentities},
        {"the same identity again", alice, "pass", Status::AlreadyExists},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Identity identity;
        // The tag differs from the one Alice was stored under, so the repeated identity is
        // recognised by its public-key hash and not by its tag.
        EXPECT_STATUS(c.status, Keychain::addIdentity(c.data, c.password, "Vumo-S-2", &identity));
        // A refused identity must not hand out a reference, since the caller could not find
        // anything with it.
        EXPECT_TRUE(identity.reference.isEmpty());
    }
    // Only Alice remains: none of the seven refused cases may leave an item. The count also needs
    // a keyring that held no identities before the test.
    EXPECT_EQ(1, secretToolSearch({"kind", "identity"}).size());
}

TEST_F(KeychainIdentityTest, FindsAndRemovesIdentities)
{
    const Identity alice = add("alice", "Vumo-S-1");
    const Identity bob = add("bob", "Vumo-S-2");
    EXPECT_EQ("Bob Example", bob.label);

    Identity byReference;
    Identity byHash;
    ASSERT_OK(Keychain::identityByReference(alice.reference, &byReference));
    ASSERT_OK(Keychain::identityByPublicKeyHash(alice.publicKeyHash, &byHash));
    // Both ways of searching must return the complete identity, including the key and certificates
    // that are kept inside the secret and not in the attributes.
    for (const Identity &found : {byReference, byHash}) {
        EXPECT_EQ(alice.reference, found.reference);
        EXPECT_EQ(alice.publicKeyHash, found.publicKeyHash);
        EXPECT_EQ("Vumo-S-1", found.tag);
        EXPECT_EQ(alice.certificate, found.certificate);
        EXPECT_EQ(alice.privateKey, found.privateKey);
        EXPECT_EQ(alice.caCertificates, found.caCertificates);
    }
    Identity none;
    // This reference has the right length but belongs to no item. The empty hash on the next line
    // must match nothing, rather than act as a search without a condition.
    EXPECT_STATUS(Status::NotFound, Keychain::identityByReference(QByteArray(16, 'x'), &none));
    EXPECT_STATUS(Status::NotFound, Keychain::identityByPublicKeyHash(QByteArray(), &none));

    QList<Identity> all;
    ASSERT_OK(Keychain::identities(&all));
    // Collected in a set because the order of the listed identities is not part of the check.
    QSet<QByteArray> references;
    for (const Identity &identity : all)
        references.insert(identity.reference);
    EXPECT_EQ(QSet<QByteArray>({alice.reference, bob.reference}), references);

    ASSERT_OK(Keychain::removeIdentity(alice.reference));
    // Removing twice reports NotFound, and the search by hash fails too, so no trace of Alice is
    // left, while Bob must still be found by his reference.
    EXPECT_STATUS(Status::NotFound, Keychain::removeIdentity(alice.reference));
    EXPECT_STATUS(Status::NotFound, Keychain::identityByPublicKeyHash(alice.publicKeyHash, &none));
    EXPECT_STATUS(Status::Ok, Keychain::identityByReference(bob.reference, &none));
    EXPECT_EQ(1, secretToolSearch({"kind", "identity"}).size());
}

TEST_F(KeychainIdentityTest, PreferredIdentityForUrlReadsBack)
{
    const QString url = QStringLiteral("https://records.example/certauth/");
    // A preference can only point to a stored identity. No identity exists yet, so even a
    // well-formed reference is refused.
    EXPECT_STATUS(Status::NotFound, Keychain::setPreferredIdentity(url, QByteArray(16, 'x')));

    const Identity alice = add("alice", "Vumo-S-1");
    const Identity bob = add("bob", "Vumo-S-2");
    QByteArray reference;
    ASSERT_OK(Keychain::setPreferredIdentity(url, alice.reference));
    ASSERT_OK(Keychain::preferredIdentity(url, &reference));
    EXPECT_EQ(alice.reference, reference);

    // A new preference replaces the earlier one for the same URL.
    ASSERT_OK(Keychain::setPreferredIdentity(url, bob.reference));
    ASSERT_OK(Keychain::preferredIdentity(url, &reference));
    EXPECT_EQ(bob.reference, reference);
    // One item after two successful calls shows that the earlier preference was replaced, and that
    // the refused first attempt stored nothing.
    EXPECT_EQ(1, secretToolSearch({"kind", "preference"}).size());

    // A preference for one URL must not be returned for a different host.
    EXPECT_STATUS(Status::NotFound, Keychain::preferredIdentity("https://other.example/", &reference));
}

} // namespace
