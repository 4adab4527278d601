// Keychain credentials against a real keyring (each case in a keyring
// session of its own): the identity is found again from the saved map.
#include "credential_fixture.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/vumowebservice/cryptography.h>

#include <structure/jsonobject/credentialvariable.h>
#include <testsupport/logcapture.h>

#include <QDir>

#include <gtest/gtest.h>

using namespace credentialtest;
namespace constants = VumoUILib::buildconstants;

namespace {

// Imports identities into a keyring, builds credential maps that point at them by hash, by
// reference or by both, and checks what a Credential loaded from such a map holds. store() issues
// a certificate under the authority made in SetUp(), imports it as PKCS#12 and returns the two
// lookup values kept in this struct. keychainMap() turns them into a saved map, and
// expectIdentity() compares the loaded material with the files the identity was made from. The
// later cases cover a deleted identity, saving and reloading, and the published JSON.
struct Stored
{
    // Raw bytes; keychainMap() writes them as Base64 so that they survive the way through JSON
    // text.
    QByteArray reference;
    // Already text, so it goes into the map without further encoding.
    QByteArray hash;
};

class CredentialKeychainTest : public CredentialTest
{
protected:
    void SetUp() override
    {
        CredentialTest::SetUp();
        files.makeAuthority("test-ca", constants::myvTestCaName());
    }

    // An identity imported the way a vaccination-record credential is.
    Stored store(const QString &name)
    {
        // For store("first") the common name is "Dr. first", which PublishedFormAfterReload
        // expects in its log line.
        files.makeCertificate(name, "test-ca", "/CN=Dr. " + name, {});
        QSslKey key;
        QSslCertificate certificate;
        QList<QSslCertificate> authorities;
        // The authority's certificate is packed into the PKCS#12 file as well, so a reload can
        // give back the chain and not just the identity's own certificate. The last argument must
        // be the pass phrase the file was packed with. The three out parameters are not looked at
        // here; the returned pair is what counts.
        const auto pair = Cryptography::importPkcs12(constants::myvServiceKey(), Gln,
                                                     files.makePkcs12(name, {"test-ca"}, "secret"), &key, &certificate,
                                                     &authorities, "secret");
        // An ASSERT macro needs a function returning void, so a failed import is reported here and
        // the calling test still runs on.
        EXPECT_FALSE(pair.first.isEmpty());
        return {pair.first, pair.second.toLatin1()};
    }

    static QVariantMap keychainMap(const QByteArray &reference, const QByteArray &hash)
    {
        return {{"id", "credential-1"},
                {"type", "keychain"},
                {"service", constants::myvServiceKey()},
                {"primaryId", Gln},
                {"keychain_ref", reference.toBase64()},
                {"keychain_publicKeyHash", hash},
                {"keychain_path", ""}};
    }

    void expectIdentity(const Credential &credential, const QString &name)
    {
        const QSslConfiguration configuration = credential.sslConfiguration();
        EXPECT_EQ(certificate(name), configuration.localCertificate());
        // The modulus identifies the RSA key whichever PEM form it is written in, so the two texts
        // need not be equal.
        EXPECT_EQ(keychaintest::rsaModulus(files.read(name + ".key")),
                  keychaintest::rsaModulus(configuration.privateKey().toPem()));
        EXPECT_EQ(certificate(name).toPem(), credential.certificateData());
        // The key text taken from the keychain is kept without pass phrase.
        EXPECT_EQ(configuration.privateKey().toPem(), credential.keyData());
    }
};

TEST_F(CredentialKeychainTest, FindsTheIdentityByHashOrReference)
{
    const Stored first = store("first");
    const Stored second = store("second");
    // Two identities are in the keyring, so a lookup that takes just whichever it meets fails in
    // some row. The last row pairs the reference of "second" with the hash of "first" and expects
    // "first": the hash decides when both are given.
    const struct
    {
        const char *what;
        QByteArray reference;
        QByteArray hash;
        QString expected;
    } cases[] = {
        {"hash", QByteArray(), first.hash, "first"},
        {"reference", first.reference, QByteArray(), "first"},
        {"other reference", second.reference, QByteArray(), "second"},
        {"hash wins", second.reference, first.hash, "first"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Credential credential(throughJson(keychainMap(c.reference, c.hash)));
        expectIdentity(credential, c.expected);
        // The credential keeps the lookup values as the map gave them. After a search by hash
        // alone the reference stays empty; it is not filled in from the identity found.
        EXPECT_EQ(c.reference, credential.keystoreIdentityId());
        EXPECT_EQ(c.hash, credential.keystorePublicKeyHash());
    }
}

TEST_F(CredentialKeychainTest, LoadsWithoutMaterialWhenTheIdentityIsGone)
{
    const Stored stored = store("first");
    // The test is pointless if the identity is still there, so a failed deletion ends it.
    ASSERT_TRUE(Cryptography::deleteIdentity(stored.hash));

    const testsupport::LogCapture log;
    // One map per way of searching, because each way has its own warning, checked below.
    for (const QVariantMap &map : {keychainMap(QByteArray(), stored.hash), keychainMap(stored.reference, QByteArray())}) {
        const Credential credential(throughJson(map));
        EXPECT_TRUE(credential.sslConfiguration().privateKey().isNull());
        EXPECT_TRUE(credential.sslConfiguration().localCertificate().isNull());
        EXPECT_TRUE(credential.keyData().isEmpty());
        EXPECT_TRUE(credential.certificateData().isEmpty());
        // A lost identity is no reason to refuse the map: construction does not throw and the kind
        // is kept.
        EXPECT_EQ(Credential::Keychain, credential.type());
    }
    EXPECT_TRUE(log.contains(QtWarningMsg, "Nothing found for this pub key hash."));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Nothing found for this persistent reference."));
}

TEST_F(CredentialKeychainTest, SavesAndReadsBack)
{
    const Stored stored = store("first");
    // Built from the files, not from the keychain, so the two lookup values have to be set by hand
    // below.
    Credential saved(certificate("first"), key("first"), {certificate("test-ca")});
    saved.setType(Credential::Keychain);
    saved.setService(constants::myvServiceKey());
    saved.setPrimaryId(Gln);
    saved.setSecondaryIds({"org-1"});
    saved.setSecondaryName("Praxis Muster");
    saved.setExpirationDate(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC));
    saved.setKeystoreIdentityId(stored.reference);
    saved.setKeystorePublicKeyHash(stored.hash);

    const QString defaultPath = Cryptography::getDefaultKeychainPath();
    // Guards the comparison below, which two empty strings would pass.
    ASSERT_FALSE(defaultPath.isEmpty());
    const QVariantMap map = saved.save(env->path());
    // No path was set on the credential, so save() puts in the default one.
    EXPECT_EQ(defaultPath, map.value("keychain_path").toString());
    // The directory holds just its usual entries: for this kind save() writes neither key nor
    // certificate files.
    EXPECT_EQ((QStringList{"cwd", "etc", "home"}), QDir(env->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot));

    const Credential read(throughJson(map));
    expectSameValues(saved, read);
    expectIdentity(read, "first");
    EXPECT_EQ(defaultPath, read.keystorePath());
    EXPECT_EQ(stored.reference, read.keystoreIdentityId());
    EXPECT_EQ(stored.hash, read.keystorePublicKeyHash());
}

TEST_F(CredentialKeychainTest, PublishedFormAfterReload)
{
    const Stored stored = store("first");
    files.makeAuthority("extra-ca", "Extra CA");
    QVariantMap map = keychainMap(stored.reference, stored.hash);
    map.insert("secondaryIds", QStringList{"org-1"});
    map.insert("caCerts", QVariantList{QVariantMap{{"path", files.path("extra-ca.crt")}}});
    const Credential credential(throughJson(map));

    // The keychain gives the chain (own certificate first); the CA files
    // follow, each certificate once.
    const QList<QSslCertificate> chain{certificate("first"), certificate("test-ca"), certificate("extra-ca")};
    EXPECT_EQ(chain, credential.sslConfiguration().caCertificates());
    QList<QByteArray> chainTexts;
    for (const QSslCertificate &certificate : chain)
        chainTexts.append(certificate.toPem());
    EXPECT_EQ(chainTexts, credential.caCertsData());

    const testsupport::LogCapture log;
    // Taken after the log capture starts, so the checks at the end cover the lines written while
    // publishing.
    const QJsonObject published = structure::jsonobject::CredentialVariable::create(credential.createCredentialVariable());
    QString golden = QStringLiteral(
        R"({"service": "@SERVICE@", "id": "7601000000100", "secondaryIds": ["org-1"], "key": "@KEY@",
            "cert": "@CERT@", "keyPass": "@PASS@", "token": "", "caCerts": ["@CERT@", "@CA@", "@EXTRA@"]})");
    // A JSON string may not hold a raw line break, so those of the PEM text become a backslash and
    // an n before they go into the golden text.
    const auto json = [](const QByteArray &text) { return QString::fromLatin1(text).replace("\n", "\\n"); };
    golden.replace("@SERVICE@", constants::myvServiceKey())
        .replace("@KEY@", json(credential.sslConfiguration().privateKey().toPem()))
        .replace("@CERT@", json(certificate("first").toPem()))
        .replace("@CA@", json(certificate("test-ca").toPem()))
        .replace("@EXTRA@", json(certificate("extra-ca").toPem()))
        .replace("@PASS@", constants::defaultKeyPassPhrase());
    // Comparing parsed objects leaves spacing and the order of the members out of it. The key text
    // can be compared directly here, as it comes from the keychain without encryption.
    EXPECT_EQ(QJsonDocument::fromJson(golden.toUtf8()).object(), published);
    EXPECT_FALSE(log.dump().contains("-----BEGIN"));
    EXPECT_FALSE(log.dump().contains(constants::defaultKeyPassPhrase()));
    EXPECT_TRUE(log.contains(QtDebugMsg, "Publish credentials of \"Dr. first (7601000000100)\" for", Category))
        << log.dump().toStdString();
}

} // namespace
