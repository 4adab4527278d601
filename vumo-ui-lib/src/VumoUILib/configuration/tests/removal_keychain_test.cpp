// Removing profiles and credentials that hold keychain identities, against a
// real keyring (each case in a keyring session of its own).
#include "configurationtestsupport.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/vumowebservice/cryptography.h>

#include <keychaintest/identityfactory.h>
#include <testsupport/logcapture.h>

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace configurationtest;
namespace constants = VumoUILib::buildconstants;

namespace {

// Stores real identities in the keyring, attaches them to profiles and checks that removal takes
// the right identities along. A test first makes its credentials with storedIdentity, then adds
// them to a profile and removes the profile or one credential. Afterwards it asks the keystore
// itself by public key hash, so the result does not depend on the repository's own view. The
// certificates are signed by an authority that SetUp creates, which therefore has to exist before
// the first identity is made.
const QString Gln = QStringLiteral("7601000000100");

class RemovalKeychainTest : public ConfigurationTest
{
protected:
    bool usesKeyring() const override { return true; }

    void SetUp() override
    {
        // The base class comes first, so the repository is created in the environment it prepares.
        ConfigurationTest::SetUp();
        // Its debug lines evaluate every trust chain against the system's
        // authorities, which only costs time here.
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.vumo.vumoui.cryptography.debug=false"));
        files.makeAuthority("test-ca", constants::myvTestCaName());
        repository = std::make_unique<ConfigurationRepository>(nullptr, nullptr);
    }

    // A vaccination-record credential whose identity was stored the way an
    // enrolment stores it.
    Credential storedIdentity(const QString &name)
    {
        files.makeCertificate(name, "test-ca", "/CN=Dr. " + name, {});
        QSslKey key;
        QSslCertificate certificate;
        QList<QSslCertificate> authorities;
        // The returned pair holds the identity's id and its public key hash, which go into the
        // credential below. The key and certificates handed out are not needed further.
        const auto stored = Cryptography::importPkcs12(constants::myvServiceKey(), Gln,
                                                       files.makePkcs12(name, {"test-ca"}, "secret"), &key,
                                                       &certificate, &authorities, "secret");
        EXPECT_FALSE(stored.first.isEmpty());
        Credential credential;
        credential.setType(Credential::Keychain);
        credential.setService(constants::myvServiceKey());
        credential.setPrimaryId(Gln);
        // Both the identity's id and its hash are kept; a test can clear one to see whether the
        // other is enough for removal.
        credential.setKeystoreIdentityId(stored.first);
        credential.setKeystorePublicKeyHash(stored.second.toLatin1());
        return credential;
    }

    static bool identityExists(const QByteArray &hash)
    {
        QSslKey key;
        QSslCertificate certificate;
        QList<QSslCertificate> authorities;
        // Being able to load the identity by its hash is the proof that it exists; what is loaded
        // is discarded.
        return Cryptography::importFromKeystore(hash, Cryptography::PubKeyHash, &key, &certificate, &authorities);
    }

    void TearDown() override
    {
        // Filter rules hold for the whole process, so they are put back for whatever runs next.
        QLoggingCategory::setFilterRules(QString());
        ConfigurationTest::TearDown();
    }

    keychaintest::IdentityFactory files;
    std::unique_ptr<ConfigurationRepository> repository;
};

TEST_F(RemovalKeychainTest, RemovingAProfileDeletesItsFolderAndIdentities)
{
    const Credential withHash = storedIdentity("first");
    Credential referenceOnly = storedIdentity("second");
    // Saved before it is cleared from the credential, since the test needs it to look the identity
    // up after the removal.
    const QByteArray secondHash = referenceOnly.keystorePublicKeyHash();
    referenceOnly.setKeystorePublicKeyHash(QByteArray());

    const QString id = repository->createProfile("Dr. Anna Muster");
    repository->addProfileCredential(id, withHash);
    repository->addProfileCredential(id, referenceOnly);
    // Without these two checks the later ones would also pass if nothing had ever been stored.
    ASSERT_TRUE(identityExists(withHash.keystorePublicKeyHash()));
    ASSERT_TRUE(identityExists(secondHash));

    QSignalSpy deleted(repository.get(), &ConfigurationRepository::profileDeleted);
    repository->removeProfile(id, true);
    EXPECT_FALSE(QFileInfo::exists(profilesPath() + "/" + id));
    EXPECT_FALSE(repository->profileExists(id));
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_FALSE(identityExists(withHash.keystorePublicKeyHash()));
    EXPECT_FALSE(identityExists(secondHash));
}

TEST_F(RemovalKeychainTest, AProfileWhoseIdentityIsGoneIsStillRemoved)
{
    const Credential credential = storedIdentity("first");
    const QString id = repository->createProfile("Dr. Anna Muster");
    repository->addProfileCredential(id, credential);
    // Deletes the identity behind the repository's back, so the credential now points at nothing.
    ASSERT_TRUE(Cryptography::deleteIdentity(credential.keystorePublicKeyHash()));

    testsupport::LogCapture log;
    QSignalSpy deleted(repository.get(), &ConfigurationRepository::profileDeleted);
    repository->removeProfile(id, true);
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_FALSE(repository->profileExists(id));
    EXPECT_FALSE(QFileInfo::exists(profilesPath() + "/" + id));
    // The failed deletion is only a warning; signal, folder and profile entry behave as in a
    // normal removal.
    EXPECT_TRUE(log.contains(QtWarningMsg, "Could not delete the keychain identity", Category))
        << log.dump().toStdString();
}

TEST_F(RemovalKeychainTest, RemovingACredentialDeletesItsIdentity)
{
    const Credential kept = storedIdentity("first");
    const Credential removed = storedIdentity("second");
    const QString id = repository->createProfile("Dr. Anna Muster");
    repository->addProfileCredential(id, kept);
    repository->addProfileCredential(id, removed);

    repository->removeProfileCredential(id, removed.id());
    EXPECT_EQ(repository->profileCredentials(id), QList<Credential>{kept});
    EXPECT_FALSE(identityExists(removed.keystorePublicKeyHash()));
    // The other identity has the same service and primary id, so this shows that deletion does not
    // go by those.
    EXPECT_TRUE(identityExists(kept.keystorePublicKeyHash()));
}

} // namespace
