// The saved form of a credential: its map, the refusals of a bad map and the
// key and certificate files of the file kind.
#include "credential_fixture.h"

#include <VumoUILib/buildconstants.h>

#include <testsupport/logcapture.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace credentialtest;
namespace constants = VumoUILib::buildconstants;

namespace {

// Checks the saved form of a credential: which maps the constructor refuses, what save() puts into
// the map and the directory, and what is read back. SetUp() makes a root authority, a client
// certificate issued by it and a profile directory; fileCredential() builds a file credential from
// them and profileFiles() lists what save() left behind. The usual path is save(), then
// throughJson(), then the map constructor, after which values, key and certificates are compared
// with the original.
class CredentialSavedTest : public CredentialTest
{
protected:
    void SetUp() override
    {
        CredentialTest::SetUp();
        files.makeAuthority("root", "Vumo Test Root");
        files.makeCertificate("client", "root", "/CN=Dr. Anna Muster", {});
        // A fatal failure in SetUp() keeps the test body from running, so no case saves into a
        // directory that does not exist.
        ASSERT_TRUE(QDir().mkpath(profileDir()));
    }

    QString profileDir() const { return env->path("profile"); }

    // Sets no pass phrase, so the default applies until a test sets its own. The list of
    // authorities may be empty.
    Credential fileCredential(const QList<QSslCertificate> &authorities) const
    {
        Credential credential(certificate("client"), key("client"), authorities);
        credential.setType(Credential::File);
        credential.setService("S");
        credential.setPrimaryId(Gln);
        return credential;
    }

    QStringList profileFiles() const
    {
        // Hidden files are listed too, so that a stray dot file would show up in the comparison.
        QStringList names = QDir(profileDir()).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }
};

TEST_F(CredentialSavedTest, RefusesBadMapsInTheOrderOfTheChecks)
{
    // Encrypted under a phrase that differs from the one the map gives at first, so the file can
    // be read but the key cannot be opened.
    const QString encrypted = encryptedKey("client", "right phrase");
    const QString emptyFile = env->writeFile("empty.pem", QByteArray());
    const QString garbage = env->writeFile("garbage.pem", "no certificate here\n");
    const QString missing = env->path("missing.pem");
    // A well-formed key that is not RSA. It meets the same message as a wrong password.
    keychaintest::run("openssl", {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", env->path("ec.key")});

    // Each step mends the fault of the one before and meets the next check.
    QVariantMap map;
    // The map grows from step to step, so a fault stays until a later step replaces it. "Token" is
    // put in at the third step, yet the refusals are about the empty id, primaryId and service
    // first; the bad type is reported at the sixth. The first file step brings a missing key file,
    // a wrong password, a bad certificate and a missing CA file together, and they are met in that
    // order.
    const struct
    {
        QVariantMap changes;
        QString expected;
    } steps[] = {
        {{}, "Missing field 'id'. Required."},
        {{{"id", ""}}, "Missing field 'type'. Required."},
        {{{"type", "Token"}}, "Credential id is empty."},
        {{{"id", "credential-1"}}, "Credential primaryId is empty."},
        {{{"primaryId", Gln}}, "Credential service is empty."},
        {{{"service", "ADSwiss"}}, "Unknown type of credential. Only file, identifier, keychain, token is supported."},
        {{{"type", "token"}}, "Credential type 'token' requires a secret."},
        {{{"secret", ""}}, "Credential type 'token' requires a secret."},
        {{{"type", "file"}, {"keyPath", missing}, {"password", "wrong phrase"}, {"certPath", garbage},
          {"caCerts", QVariantList{QVariantMap{{"path", missing}}}}},
         "Unable to load private key: '" + missing + "'."},
        {{{"keyPath", env->path()}}, "Unable to load private key: '" + env->path() + "'."},
        {{{"keyPath", emptyFile}}, "Unable to load private key: '" + emptyFile + "'."},
        {{{"keyPath", encrypted}}, "File did not contain valid key. Maybe wrong Password?"},
        {{{"keyPath", env->path("ec.key")}, {"password", ""}}, "File did not contain valid key. Maybe wrong Password?"},
        {{{"keyPath", encrypted}, {"password", "right phrase"}}, "File did not contain valid cert."},
        {{{"certPath", emptyFile}}, "Unable to load certificate: '" + emptyFile + "'."},
        {{{"certPath", files.path("client.crt")}}, "unable to load CA cert: " + missing},
        {{{"caCerts", QVariantList{QVariantMap{{"file", missing}}, QVariantMap{{"path", files.path("root.crt")}}}}},
         QString()},
    };
    const testsupport::LogCapture log;
    for (const auto &step : steps) {
        // Inserting under an existing key replaces its value and leaves the other entries, which
        // is how a step mends one fault and keeps the rest.
        for (auto it = step.changes.begin(); it != step.changes.end(); ++it)
            map.insert(it.key(), it.value());
        SCOPED_TRACE(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson().toStdString());
        EXPECT_EQ(step.expected, refusal(map));
        // Whatever came from JSON text is read the same way.
        EXPECT_EQ(step.expected, refusal(throughJson(map)));
    }
    // The exception names the path as well, but the reader of the file logs its own warning. A
    // directory given as a path is reported in the same way as a missing file.
    EXPECT_TRUE(log.contains(QtWarningMsg, "Cannot read file: '" + missing + "'.", Category));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Cannot read file: '" + env->path() + "'.", Category));
    // The phrase was in the map for the last steps and must not reach the log.
    EXPECT_FALSE(log.dump().contains("right phrase"));

    // The last map loads; the element without "path" was skipped.
    const Credential credential(map);
    EXPECT_EQ(QList<QSslCertificate>{certificate("root")}, credential.sslConfiguration().caCertificates());
    EXPECT_EQ(certificate("client"), credential.sslConfiguration().localCertificate());
    // The key was read from the encrypted file and equals the one from the plain file, so
    // decryption gave the right key.
    EXPECT_EQ(key("client"), credential.sslConfiguration().privateKey());
    EXPECT_EQ("right phrase", credential.password());
}

TEST_F(CredentialSavedTest, ReadsMapsWithoutOptionalEntries)
{
    // An identifier with an empty secret, the expiry as ISO text, a file
    // credential with neither key nor certificate.
    const Credential identifier(QVariantMap{{"id", "c1"}, {"type", "identifier"}, {"primaryId", "Z123456"},
                                            {"service", "VeKa"}, {"secret", ""},
                                            {"expirationDate", "2030-01-02T03:04:05.000Z"}});
    // An empty secret is accepted for this kind, while a token is refused for it.
    EXPECT_EQ(Credential::Identifier, identifier.type());
    EXPECT_EQ(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC), identifier.expirationDate());

    const testsupport::LogCapture log;
    const Credential bare(QVariantMap{{"id", "c2"}, {"type", "file"}, {"primaryId", Gln}, {"service", "S"}});
    // Key and certificate are optional for the file kind. Their absence is noted in the debug log,
    // and the constructor does not throw.
    EXPECT_TRUE(bare.sslConfiguration().privateKey().isNull());
    EXPECT_TRUE(log.contains(QtDebugMsg, "No key given.", Category));
    EXPECT_TRUE(log.contains(QtDebugMsg, "No certificate given.", Category));
}

TEST_F(CredentialSavedTest, SavesAndReadsBackEveryKindButTheKeychain)
{
    const QDateTime expiry(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // Takes the credential by value and returns the changed copy, so the arguments can be
    // temporaries.
    const auto common = [&](Credential credential, Credential::Type type, const QString &service) {
        credential.setType(type);
        credential.setService(service);
        credential.setPrimaryId(Gln);
        credential.setSecondaryIds({"org-1", "org-2"});
        credential.setSecondaryName("Praxis Muster");
        credential.setSubjectName("Dr. Anna Muster");
        credential.setExpirationDate(expiry);
        return credential;
    };
    Credential identifier = common(Credential(), Credential::Identifier, "VeKa");
    Credential token = common(Credential(), Credential::Token, "ADSwiss");
    token.setSecret("token-value");
    Credential file = common(fileCredential({certificate("root")}), Credential::File, "S");
    file.setPassword("file phrase");
    // Neither authorities nor a pass phrase. The service "T" keeps its files apart from those of
    // "S", as both are saved into the same directory.
    Credential defaultPhrase = common(fileCredential({}), Credential::File, "T");

    for (const Credential &saved : {identifier, token, file, defaultPhrase}) {
        SCOPED_TRACE(saved.typeString().toStdString() + " " + saved.service().toStdString());
        const QVariantMap map = saved.save(profileDir());
        EXPECT_EQ(saved.typeString(), map.value("type").toString());
        // The entry for the secret exists for the token alone; the other kinds leave it out
        // altogether.
        EXPECT_EQ(saved.type() == Credential::Token, map.contains("secret"));
        const Credential read(throughJson(map));
        expectSameValues(saved, read);
        if (saved.type() != Credential::File)
            continue;

        EXPECT_EQ(certificate("client"), read.sslConfiguration().localCertificate());
        EXPECT_EQ(key("client"), read.sslConfiguration().privateKey());
        EXPECT_EQ(saved.sslConfiguration().caCertificates(), read.sslConfiguration().caCertificates());
        const QString keyPath = map.value("keyPath").toString();
        // The name is made of service and primary id, here "S-7601000000100.key".
        EXPECT_EQ(QDir(profileDir()).filePath(saved.service() + "-" + Gln + ".key"), keyPath);
        // The map holds the phrase the key file was encrypted with, also when it is the default
        // and was not set on the credential.
        EXPECT_EQ(saved.password(), map.value("password").toString());
        // The openssl tool opens the file independently of the code that wrote it.
        EXPECT_TRUE(opensslAccepts(keyPath, saved.password()));
    }
    EXPECT_EQ(constants::defaultKeyPassPhrase(), defaultPhrase.password());

    // Two pairs of key and certificate plus one CA file, named after the common name of the root.
    // The identifier and the token write no files.
    const QStringList written{"S-7601000000100.crt", "S-7601000000100.key", "T-7601000000100.crt",
                              "T-7601000000100.key", "Vumo Test Root.crt"};
    EXPECT_EQ(written, profileFiles());
    for (const QString &name : written)
        EXPECT_EQ(0600, modeOf(QDir(profileDir()).filePath(name))) << name.toStdString();
}

TEST_F(CredentialSavedTest, FileNamesStayInTheDirectory)
{
    // A CA name with a separator, one made of dots, two CAs with one name,
    // one named like the credential's own certificate and one with two names.
    files.makeAuthority("slash", "a\\/b");
    files.makeAuthority("dots", "..");
    files.makeAuthority("same-1", "Same CA");
    files.makeAuthority("same-2", "Same CA");
    // Chosen to collide: the primary id "../x" set below turns into "___x" in file names, so the
    // credential's own certificate is "S-___x.crt".
    files.makeAuthority("own-name", "S-___x");
    files.makeAuthority("two-names", "First/CN=Second");
    const QList<QSslCertificate> authorities{certificate("slash"), certificate("dots"), certificate("same-1"),
                                             certificate("same-2"), certificate("own-name"), certificate("two-names")};
    // Makes sure the separator really is in the certificate and was not lost while it was made;
    // otherwise the case would prove nothing.
    ASSERT_EQ("a/b", authorities.first().subjectInfo(QSslCertificate::CommonName).value(0));
    Credential saved = fileCredential(authorities);
    saved.setPrimaryId("../x");

    const QVariantMap map = saved.save(profileDir());
    // Lists the parent of the profile directory, where a name that climbs out would leave
    // something.
    EXPECT_EQ((QStringList{"cwd", "etc", "home", "profile"}),
              QDir(env->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name));
    EXPECT_FALSE(QFile::exists(env->path("x.key")));
    EXPECT_FALSE(QFile::exists(env->path("x.crt")));
    // Separators and the dots of ".." become underscores, so "a/b" gives "a_b" and ".." gives
    // "__". A name already taken gets "-2": the second "Same CA", and the CA that shares the name
    // of the own certificate. Two common names are joined by a hyphen. The order is by character
    // code, which puts "-" before "." and "_" between capitals and small letters.
    EXPECT_EQ((QStringList{"First-Second.crt", "S-___x-2.crt", "S-___x.crt", "S-___x.key", "Same CA-2.crt",
                           "Same CA.crt", "__.crt", "a_b.crt"}),
              profileFiles());

    const Credential read(throughJson(map));
    // Replacing characters concerns the file names; the map keeps the primary id as it was set.
    EXPECT_EQ("../x", read.primaryId());
    EXPECT_EQ(certificate("client"), read.sslConfiguration().localCertificate());
    // The list keeps its order, which differs from the order of the file names.
    EXPECT_EQ(authorities, read.sslConfiguration().caCertificates());
}

TEST_F(CredentialSavedTest, NonAsciiPassPhraseReadsBack)
{
    Credential saved = fileCredential({});
    // Characters outside ASCII fail here if the key is encrypted with other bytes for the phrase
    // than those used when it is read again.
    saved.setPassword(QStringLiteral("Grüezi-äöü-é"));
    const Credential read(throughJson(saved.save(profileDir())));
    EXPECT_EQ(saved.password(), read.password());
    EXPECT_EQ(key("client"), read.sslConfiguration().privateKey());
}

TEST_F(CredentialSavedTest, WhatSaveLeavesOut)
{
    Credential noPrimaryId = fileCredential({});
    noPrimaryId.setPrimaryId("");
    Credential noType = fileCredential({});
    noType.setType(Credential::Undefined);
    Credential emptySecret;
    emptySecret.setType(Credential::Token);
    emptySecret.setService("ADSwiss");
    emptySecret.setPrimaryId(Gln);
    // Without a key the material does not count as usable, so save() writes neither the
    // certificate nor the CA, as the last row below expects.
    Credential certificateOnly(certificate("client"), QSslKey(), {certificate("root")});
    certificateOnly.setType(Credential::File);
    certificateOnly.setService("S");
    certificateOnly.setPrimaryId(Gln);

    // For each credential: the entries in the map, the number of files written and the refusal
    // when the map is read. An empty refusal means that the map loads. Without a primary id the
    // key and certificate are still written, hence two files, although the map cannot be loaded.
    const struct
    {
        const char *what;
        Credential credential;
        QStringList keys;
        int files;
        QString refusal;
    } cases[] = {
        {"no primary id", noPrimaryId, {"id", "service", "type", "keyPath", "password", "certPath"}, 2,
         "Credential primaryId is empty."},
        {"no type", noType, {"id", "service", "primaryId"}, 0, "Missing field 'type'. Required."},
        {"token with empty secret", emptySecret, {"id", "service", "primaryId", "type", "secret"}, 0,
         "Credential type 'token' requires a secret."},
        {"certificate without key", certificateOnly, {"id", "service", "primaryId", "type"}, 0, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A directory per case, so that files of one do not count for the next.
        QTemporaryDir directory;
        const QVariantMap map = c.credential.save(directory.path());
        QStringList keys = c.keys;
        // QVariantMap gives its keys in ascending order, so the expected ones are sorted to match.
        keys.sort();
        EXPECT_EQ(keys, map.keys());
        EXPECT_EQ(c.files, QDir(directory.path()).entryList(QDir::Files | QDir::Hidden).size());
        EXPECT_EQ(c.refusal, refusal(throughJson(map)));
    }

    // A CA file that holds no certificate loads as a null CA, which the next
    // save skips.
    const QString garbage = env->writeFile("garbage.pem", "no certificate\n");
    QVariantMap map = fileCredential({}).save(profileDir());
    map.insert("caCerts", QVariantList{QVariantMap{{"path", garbage}}});
    const Credential withNullCa(map);
    // Ends the test before first() is called on an empty list.
    ASSERT_EQ(1, withNullCa.sslConfiguration().caCertificates().size());
    EXPECT_TRUE(withNullCa.sslConfiguration().caCertificates().first().isNull());
    QTemporaryDir again;
    EXPECT_FALSE(withNullCa.save(again.path()).contains("caCerts"));
    // Key and certificate of the client; the null CA leaves no file.
    EXPECT_EQ(2, QDir(again.path()).entryList(QDir::Files).size());
}

} // namespace
