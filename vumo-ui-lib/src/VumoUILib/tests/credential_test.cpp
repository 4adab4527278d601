// The credential value: identity, kinds, derived values and the form the
// local service is given.
#include "credential_fixture.h"

#include <VumoUILib/buildconstants.h>

#include <structure/jsonobject/credentialvariable.h>
#include <testsupport/logcapture.h>

#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

using namespace credentialtest;
namespace constants = VumoUILib::buildconstants;

namespace {

// Checks what a Credential answers when it is built and asked directly: equality, fresh ids, kinds
// by name, pass phrase, subject name, dates, TLS material and the JSON it is published as.
// makeClient() creates the root authority and the client identity that certificate() and key()
// then read by name, so a case using "client" has to call it first. Many checks run over tables of
// cases, with SCOPED_TRACE naming the row that fails. The openssl tool serves as an independent
// judge of encrypted keys.
class CredentialValueTest : public CredentialTest
{
protected:
    void makeClient(const QString &subject = QStringLiteral("/CN=Dr. Anna Muster"))
    {
        // The authority comes first, since the certificate is issued under its name.
        files.makeAuthority("root", "Vumo Test Root");
        files.makeCertificate("client", "root", subject, {});
    }
};

TEST_F(CredentialValueTest, ComparesByIdAlone)
{
    Credential first;
    first.setService("VeKa");
    Credential sameId;
    sameId.setId(first.id());
    sameId.setService("ADSwiss");
    Credential sameContents;
    sameContents.setService("VeKa");

    EXPECT_TRUE(first == sameId);
    EXPECT_FALSE(first == sameContents);
    QList<Credential> list{first, sameContents, sameId};
    // removeAll() goes by operator==, so it takes out first and sameId and leaves the one with
    // equal contents but another id. Code that removes a credential from a list depends on this.
    EXPECT_EQ(2, list.removeAll(first));
    ASSERT_EQ(1, list.size());
    EXPECT_EQ(sameContents.id(), list.first().id());

    // Credentials travel in queued signals and variants under these names.
    for (const char *name : {"Credential", "QList<Credential>", "QVector<Credential>"})
        EXPECT_NE(QMetaType::UnknownType, QMetaType::type(name)) << name;
}

TEST_F(CredentialValueTest, NewCredentialsHaveFreshIdsAndNoKind)
{
    makeClient();
    const Credential plain;
    const Credential withMaterial(certificate("client"), key("client"), {});
    // Lower-case hexadecimal groups of 8, 4, 4, 4 and 12 digits with four hyphens make 36
    // characters; the braces bring it to the 38 checked below.
    const QRegularExpression uuid("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
    for (const Credential &credential : {plain, withMaterial}) {
        EXPECT_EQ(38, credential.id().size());
        EXPECT_TRUE(uuid.match(credential.id()).hasMatch()) << credential.id().toStdString();
        EXPECT_EQ(Credential::Undefined, credential.type());
        EXPECT_TRUE(credential.typeString().isEmpty());
    }
    EXPECT_NE(plain.id(), withMaterial.id());
    // Even two empty credentials differ, so equality by id does not make unrelated new ones equal.
    EXPECT_NE(Credential().id(), Credential().id());
}

TEST_F(CredentialValueTest, TypeByName)
{
    // Names match exactly: other letter case or an extra letter, as in "files", gives Undefined.
    const struct
    {
        QString name;
        Credential::Type type;
    } cases[] = {
        {"file", Credential::File},
        {"identifier", Credential::Identifier},
        {"keychain", Credential::Keychain},
        {"token", Credential::Token},
        {"Token", Credential::Undefined},
        {"KEYCHAIN", Credential::Undefined},
        {"", Credential::Undefined},
        {"files", Credential::Undefined},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Credential credential;
        // Starts from a known kind, so that the unknown names show that they reset it to Undefined
        // and do not leave the previous kind in place.
        credential.setType(Credential::Token);
        credential.setType(c.name);
        EXPECT_EQ(c.type, credential.type());
        EXPECT_EQ(c.type == Credential::Undefined ? QString() : c.name, credential.typeString());
    }
}

TEST_F(CredentialValueTest, PassPhraseDefaultsToTheSetting)
{
    Credential credential;
    EXPECT_EQ(constants::defaultKeyPassPhrase(), credential.password());
    credential.setPassword("");
    // Setting an empty phrase means going back to the default, not having a key without a pass
    // phrase.
    EXPECT_EQ(constants::defaultKeyPassPhrase(), credential.password());
    credential.setPassword("own phrase");
    EXPECT_EQ("own phrase", credential.password());

    // The setting replaces the built-in default; an empty one does not.
    Credential unset;
    QSettings().setValue(credentialKeyPassPhraseKey(), "configured phrase");
    // The credential was made before the setting was changed and still gives the new phrase, so
    // the setting is looked up when password() is called and not at construction.
    EXPECT_EQ("configured phrase", unset.password());
    // A phrase set on the credential itself goes before the setting.
    EXPECT_EQ("own phrase", credential.password());
    QSettings().setValue(credentialKeyPassPhraseKey(), "");
    EXPECT_EQ(constants::defaultKeyPassPhrase(), unset.password());
}

TEST_F(CredentialValueTest, SubjectNameFromTheFirstCommonName)
{
    files.makeAuthority("root", "Vumo Test Root");
    files.makeCertificate("two-names", "root", "/CN=First Name/CN=Second Name", {});
    // The subject has an organization but no common name; the organization must not be taken in
    // its place.
    files.makeCertificate("no-name", "root", "/O=Practice Muster", {});

    // Order of precedence: the stored name, then the first common name of the certificate, then an
    // empty string.
    const struct
    {
        const char *what;
        QString certificate;
        QString stored;
        QString expected;
    } cases[] = {
        {"two common names", "two-names", "", "First Name"},
        {"no common name", "no-name", "", ""},
        {"stored name wins", "two-names", "Dr. Stored", "Dr. Stored"},
        {"no certificate", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Credential credential;
        // The row without a certificate keeps the default credential, for which subjectName() has
        // nothing to derive a name from.
        if (!c.certificate.isEmpty())
            credential = Credential(certificate(c.certificate), key(c.certificate), {});
        credential.setSubjectName(c.stored);
        EXPECT_EQ(c.expected, credential.subjectName());
    }
}

TEST_F(CredentialValueTest, DatesFallBackToTheLocalCertificate)
{
    makeClient();
    const QSslCertificate client = certificate("client");
    const QDateTime stored(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::UTC);

    Credential caOnly;
    QSslConfiguration configuration;
    // CA certificates have dates too, but without a local certificate the credential has none: the
    // fallback does not reach for the CA list.
    configuration.setCaCertificates({certificate("root")});
    caOnly.setSslConfiguration(configuration);
    EXPECT_TRUE(caOnly.expirationDate().isNull());
    EXPECT_TRUE(caOnly.effectiveDate().isNull());
    EXPECT_TRUE(Credential().expirationDate().isNull());

    // The dates come from the stored configuration, whether or not it is
    // usable (here a certificate without key).
    Credential certificateOnly(client, QSslKey(), {});
    EXPECT_EQ(client.expiryDate(), certificateOnly.expirationDate());
    EXPECT_EQ(client.effectiveDate(), certificateOnly.effectiveDate());
    // Shows that the comparisons above were not between two null dates.
    EXPECT_FALSE(certificateOnly.expirationDate().isNull());

    certificateOnly.setExpirationDate(stored);
    certificateOnly.setEffectiveDate(stored.addYears(-1));
    // Dates set on the credential win over those of the certificate, which is still there.
    EXPECT_EQ(stored, certificateOnly.expirationDate());
    EXPECT_EQ(stored.addYears(-1), certificateOnly.effectiveDate());
}

TEST_F(CredentialValueTest, TlsMaterialOnlyWithKeyAndCertificate)
{
    makeClient();
    const QList<QSslCertificate> authorities{certificate("root")};
    const struct
    {
        const char *what;
        bool withCertificate;
        bool withKey;
    } cases[] = {{"key only", false, true}, {"certificate only", true, false}, {"both", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Credential credential(c.withCertificate ? certificate("client") : QSslCertificate(),
                                    c.withKey ? key("client") : QSslKey(), authorities);
        const QSslConfiguration configuration = credential.sslConfiguration();
        // Key and certificate are useful for TLS just as a pair, so one without the other counts
        // as no material.
        const bool usable = c.withCertificate && c.withKey;
        EXPECT_EQ(!usable, configuration.privateKey().isNull());
        EXPECT_EQ(!usable, configuration.localCertificate().isNull());
        // The CA list is dropped as well when the pair is incomplete, although it was given to the
        // constructor in all three rows.
        EXPECT_EQ(usable ? authorities : QList<QSslCertificate>(), configuration.caCertificates());
    }
}

TEST_F(CredentialValueTest, KeyTextIsEncryptedWithThePassPhrase)
{
    makeClient();
    Credential credential(certificate("client"), key("client"), {certificate("root")});
    // Encrypting the same key twice gives different text, so the key is recognized by its modulus
    // and not by comparing PEM.
    const QByteArray modulus = keychaintest::rsaModulus(files.read("client.key"));

    // The null phrase stands for the default. The second round changes the phrase on the same
    // credential, so the key text has to follow the current phrase and not the one used before.
    for (const QString &phrase : {QString(), QStringLiteral("own phrase")}) {
        SCOPED_TRACE(phrase.toStdString());
        credential.setPassword(phrase);
        const QByteArray text = credential.keyData();
        EXPECT_TRUE(text.contains("ENCRYPTED")) << text.constData();
        const QString path = env->writeFile("key.pem", text);
        // Asks the credential for the phrase, since in the first round the loop variable is null
        // while the key is encrypted under the default.
        EXPECT_TRUE(opensslAccepts(path, credential.password()));
        const QByteArray opened = keychaintest::run("openssl", {"rsa", "-in", path, "-passin", "env:P", "-noout", "-modulus"},
                                                    QByteArray(), {{"P", credential.password()}});
        EXPECT_EQ(modulus, opened.trimmed());
    }
    // Certificates are public and are given as plain PEM, whatever the pass phrase.
    EXPECT_EQ(certificate("client").toPem(), credential.certificateData());
    EXPECT_EQ(QList<QByteArray>{certificate("root").toPem()}, credential.caCertsData());
    // Without a key there is no text at all, not an encrypted empty one.
    EXPECT_TRUE(Credential().keyData().isEmpty());
}

TEST_F(CredentialValueTest, PublishedFormPerKind)
{
    makeClient();
    const QByteArray keyText = files.read("client.key");
    const QString certificateText = QString::fromLatin1(certificate("client").toPem());
    const QString rootText = QString::fromLatin1(certificate("root").toPem());
    // Distinctive values, so that finding one in the log at the end could not be chance.
    const QString token = QStringLiteral("token-0f4e-secret");
    const QString phrase = QStringLiteral("Phrase-Of-Key-17");

    Credential identifier;
    identifier.setType(Credential::Identifier);
    identifier.setService("VeKa");
    identifier.setPrimaryId("Z123456");
    // The published form of an identifier has an empty list, so this value must not appear there.
    identifier.setSecondaryIds({"unused"});
    identifier.setSubjectName("Dr. Anna Muster");

    Credential tokenCredential;
    tokenCredential.setType(Credential::Token);
    tokenCredential.setService("ADSwiss");
    tokenCredential.setPrimaryId(Gln);
    tokenCredential.setSecondaryIds({"amuster"});
    tokenCredential.setSecret(token);

    Credential file(certificate("client"), key("client"), {certificate("root")});
    file.setType(Credential::File);
    file.setService("S");
    file.setPrimaryId(Gln);
    file.setSecondaryIds({"org-1"});
    file.setPassword(phrase);

    Credential keychainCredential(certificate("client"), key("client"), {certificate("root")});
    keychainCredential.setType(Credential::Keychain);
    keychainCredential.setService(constants::myvServiceKey());
    keychainCredential.setPrimaryId(Gln);
    keychainCredential.setSecondaryIds({"org-1", "org-2"});
    keychainCredential.setPassword(phrase);

    // Each row gives the JSON expected for a kind. The identifier carries service and id, the
    // token adds secondary ids and the secret, and the keychain kind carries key, certificate,
    // pass phrase and CA list. The file kind is published with empty members, although its
    // credential is fully set up.
    const struct
    {
        const char *what;
        Credential credential;
        QString golden;
    } cases[] = {
        {"identifier", identifier,
         R"({"service": "VeKa", "id": "Z123456", "secondaryIds": [], "key": "", "cert": "", "keyPass": "",
             "token": "", "caCerts": []})"},
        {"token", tokenCredential,
         R"({"service": "ADSwiss", "id": "7601000000100", "secondaryIds": ["amuster"], "key": "", "cert": "",
             "keyPass": "", "token": "token-0f4e-secret", "caCerts": []})"},
        {"file", file,
         R"({"service": "", "id": "", "secondaryIds": [], "key": "", "cert": "", "keyPass": "", "token": "",
             "caCerts": []})"},
        {"keychain", keychainCredential,
         R"({"service": "@SERVICE@", "id": "7601000000100", "secondaryIds": ["org-1", "org-2"], "key": "@KEY@",
             "cert": "@CERT@", "keyPass": "Phrase-Of-Key-17", "token": "", "caCerts": ["@ROOT@"]})"},
    };

    const testsupport::LogCapture log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject published = structure::jsonobject::CredentialVariable::create(c.credential.createCredentialVariable());
        // The key is encrypted anew every time: it must open with the pass
        // phrase published beside it, and stands in the golden form as @KEY@.
        const QString key = published.value("key").toString();
        if (c.credential.type() == Credential::Keychain) {
            const QString path = env->writeFile("published.key", key.toLatin1());
            EXPECT_TRUE(opensslAccepts(path, published.value("keyPass").toString()));
            // Opening with the phrase is not enough: the modulus shows that it is the client's key
            // that was published.
            EXPECT_EQ(keychaintest::rsaModulus(keyText),
                      keychaintest::run("openssl", {"rsa", "-in", path, "-passin", "env:P", "-noout", "-modulus"},
                                        QByteArray(), {{"P", phrase}})
                          .trimmed());
            // With the changing text replaced by the placeholder, the whole object can be compared
            // at once.
            published.insert("key", "@KEY@");
        }
        QString golden = c.golden;
        golden.replace("@SERVICE@", constants::myvServiceKey());
        // Works on a copy, because replace() changes the string in place and the PEM text is
        // needed again for later rows and for the log check. Line breaks are escaped to keep the
        // golden text valid JSON.
        golden.replace("@CERT@", QString(certificateText).replace("\n", "\\n"));
        golden.replace("@ROOT@", QString(rootText).replace("\n", "\\n"));
        QJsonParseError error;
        const QJsonObject expected = QJsonDocument::fromJson(golden.toUtf8(), &error).object();
        // A golden text that does not parse would give an empty object and a misleading
        // difference, so the parse error is reported first.
        ASSERT_EQ(QJsonParseError::NoError, error.error) << error.errorString().toStdString();
        EXPECT_EQ(expected, published);
    }

    EXPECT_TRUE(log.contains(QtDebugMsg, "publishCredentials() publish cert/key credential", Category));
    EXPECT_TRUE(log.contains(QtDebugMsg, "publishCredentials() publish token credential.", Category));
    EXPECT_TRUE(log.contains(QtDebugMsg, "\"file\" is currently not supported. Returning empty credential.", Category))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QtDebugMsg, "Credential specifics: primaryId = \"7601000000100\"", Category));
    // Labels, service and ids are logged; no key, certificate, pass phrase or token.
    const QString dump = log.dump();
    EXPECT_FALSE(dump.contains(token));
    EXPECT_FALSE(dump.contains(phrase));
    EXPECT_FALSE(dump.contains("-----BEGIN"));
    // Index 1 is the first line of the encoded body, after the header. It is searched for by
    // itself, because key text could be logged without its header line.
    EXPECT_FALSE(dump.contains(QString::fromLatin1(keyText.split('\n').value(1))));
    EXPECT_FALSE(dump.contains(certificateText.split('\n').value(1)));
}

} // namespace
