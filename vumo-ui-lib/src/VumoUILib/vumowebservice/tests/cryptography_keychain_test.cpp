// Keychain identities in a keyring session of their own
// (tools/keyring/session.sh), with certificates made by the openssl tool.
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/vumowebservice/cryptography.h>

#include <keychain/keychain.h>
#include <keychaintest/identityfactory.h>
#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QApplication>
#include <QInputDialog>
#include <QPointer>
#include <QRegularExpression>

#include <gtest/gtest.h>

using keychaintest::secretToolSearch;
namespace constants = VumoUILib::buildconstants;

namespace {

const QString Category = QStringLiteral("ch.orlaxe.vumo.vumoui.cryptography");
const QString Gln = QStringLiteral("7601000000100");

QString glnExtension(const QString &gln)
{
    return QStringLiteral("2.51.1.3=ASN1:PRINTABLESTRING:") + gln;
}

// Answers the next input dialog that is shown: the text to enter, or a
// cancel when none is given. Records what the dialog showed.
class DialogAnswer : public QObject
{
public:
    explicit DialogAnswer(const QString &text = QString()) : m_text(text) { qApp->installEventFilter(this); }

    QString title;
    QString prompt;
    QLineEdit::EchoMode echoMode = QLineEdit::Normal;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QInputDialog *>(watched);
        if (dialog && event->type() == QEvent::Show && title.isNull()) {
            title = dialog->windowTitle();
            prompt = dialog->labelText();
            echoMode = dialog->textEchoMode();
            QPointer<QInputDialog> shown(dialog);
            const QString text = m_text;
            QMetaObject::invokeMethod(
                dialog,
                [shown, text] {
                    if (!shown)
                        return;
                    if (text.isNull()) {
                        shown->reject();
                    } else {
                        shown->setTextValue(text);
                        shown->accept();
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QString m_text;
};

class CryptographyKeychainTest : public testsupport::TempDirTest
{
protected:
    void makeAuthorities()
    {
        files.makeAuthority("test-ca", constants::myvTestCaName());
        files.makeAuthority("production-ca", constants::myvProductionCaName());
    }

    // The client certificate of the practitioner with the GLN, issued by the
    // test CA.
    QString makeClientPkcs12(const QString &name, const QByteArray &password)
    {
        files.makeCertificate(name, "test-ca", "/CN=Dr. Anna Muster",
                              {glnExtension(Gln), "extendedKeyUsage=clientAuth"});
        return files.makePkcs12(name, {"test-ca"}, password);
    }

    QPair<QByteArray, QString> import(const QString &p12, const QByteArray &password = "secret")
    {
        QSslKey key;
        QSslCertificate certificate;
        QList<QSslCertificate> authorities;
        const auto pair = Cryptography::importPkcs12("S", "123", p12, &key, &certificate, &authorities, password);
        EXPECT_FALSE(pair.first.isEmpty());
        return pair;
    }

    // Stored straight through the keychain layer, for the search tests.
    void store(const QString &name)
    {
        keychain::Identity identity;
        const QByteArray p12 = files.read(files.makePkcs12(name, {}, "secret"));
        EXPECT_TRUE(keychain::Keychain::addIdentity(p12, "secret", "Vumo-S-" + name, &identity).ok());
    }

    QSslCertificate certificate(const QString &name) { return QSslCertificate(files.read(name + ".crt"), QSsl::Pem); }
    QSslKey fixtureKey(const QString &name) { return QSslKey(files.read(name + ".key"), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey); }

    keychaintest::IdentityFactory files;
};

TEST_F(CryptographyKeychainTest, ImportsAPkcs12FileAsOneIdentity)
{
    makeAuthorities();
    const QString p12 = makeClientPkcs12("client", "secret");

    QSslKey key;
    QSslCertificate imported;
    QList<QSslCertificate> authorities{certificate("production-ca")};
    const auto pair = Cryptography::importPkcs12("S", "123", p12, &key, &imported, &authorities, "secret");

    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}$").match(pair.second).hasMatch()) << pair.second.toStdString();
    EXPECT_EQ(QString::fromLatin1(files.subjectKeyIdentifier("client")), pair.second);
    EXPECT_EQ(16, pair.first.size());
    const auto items = secretToolSearch({"tag", "Vumo-S-123"});
    ASSERT_EQ(1, items.size());
    EXPECT_EQ(pair.second, items.first().value("public-key-hash"));

    EXPECT_EQ(certificate("client"), imported);
    EXPECT_EQ(keychaintest::rsaModulus(files.read("client.key")), keychaintest::rsaModulus(key.toPem()));
    // The chain (own certificate first, then the stored CA certificates)
    // replaces what the list held; the file's CA certificates follow it.
    const QList<QSslCertificate> expected{imported, certificate("test-ca"), certificate("test-ca")};
    EXPECT_EQ(expected, authorities);
}

TEST_F(CryptographyKeychainTest, FailedImportsLeaveNoItem)
{
    makeAuthorities();
    const QString p12 = makeClientPkcs12("client", "secret");
    files.makeCertificate("other", "test-ca", "/CN=Dr. Other", {});
    const QString two = files.makeTwoIdentityPkcs12("two", "client", "other", "secret");

    const struct
    {
        const char *what;
        QString path;
        QByteArray password;
        QString warning;
    } cases[] = {
        {"wrong password", p12, "wrong", "Error during import:"},
        {"missing file", files.path("missing.p12"), "secret", "Cannot open"},
        {"two identities", two, "secret", "Multiple SecIdentityRef objects were found while we expect only one"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::LogCapture log;
        QSslKey key;
        QSslCertificate imported;
        QList<QSslCertificate> authorities;
        const auto pair = Cryptography::importPkcs12("S", "123", c.path, &key, &imported, &authorities, c.password);
        EXPECT_TRUE(pair.first.isEmpty());
        EXPECT_TRUE(pair.second.isEmpty());
        EXPECT_TRUE(log.contains(QtWarningMsg, c.warning, Category)) << log.dump().toStdString();
        EXPECT_FALSE(log.contains("secret")) << log.dump().toStdString();
    }
    EXPECT_TRUE(secretToolSearch({"kind", "identity"}).isEmpty());
}

TEST_F(CryptographyKeychainTest, AsksForAnEmptyPassword)
{
    makeAuthorities();
    const QString p12 = makeClientPkcs12("client", "typed secret");
    QSslKey key;
    QSslCertificate imported;
    QList<QSslCertificate> authorities;

    {
        DialogAnswer cancel;
        const auto pair = Cryptography::importPkcs12("S", "123", p12, &key, &imported, &authorities, QByteArray());
        EXPECT_TRUE(pair.first.isEmpty());
        EXPECT_EQ("Vumo - Import Credential", cancel.title);
        EXPECT_EQ("PKCS12 file is protected.\nPlease enter your password:", cancel.prompt);
        EXPECT_EQ(QLineEdit::Password, cancel.echoMode);
        EXPECT_TRUE(secretToolSearch({"kind", "identity"}).isEmpty());
    }
    DialogAnswer typed("typed secret");
    const auto pair = Cryptography::importPkcs12("S", "123", p12, &key, &imported, &authorities, QByteArray());
    EXPECT_FALSE(pair.first.isEmpty());
    EXPECT_FALSE(typed.title.isNull());
    EXPECT_EQ(certificate("client"), imported);
}

TEST_F(CryptographyKeychainTest, ImportsFromTheKeystoreByHashOrReference)
{
    makeAuthorities();
    const auto pair = import(makeClientPkcs12("client", "secret"));
    const QSslCertificate own = certificate("client");
    const QByteArray modulus = keychaintest::rsaModulus(files.read("client.key"));

    const struct
    {
        QByteArray identifier;
        Cryptography::KeychainItemIdentifierType type;
    } lookups[] = {{pair.second.toLatin1(), Cryptography::PubKeyHash},
                   {pair.second.toUpper().toLatin1(), Cryptography::PubKeyHash},
                   {pair.first, Cryptography::PersistentRef}};
    for (const auto &lookup : lookups) {
        SCOPED_TRACE(lookup.identifier.toHex().toStdString());
        QSslKey key;
        QSslCertificate found;
        QList<QSslCertificate> chain;
        ASSERT_TRUE(Cryptography::importFromKeystore(lookup.identifier, lookup.type, &key, &found, &chain));
        EXPECT_EQ(own, found);
        EXPECT_EQ(modulus, keychaintest::rsaModulus(key.toPem()));
        EXPECT_EQ((QList<QSslCertificate>{own, certificate("test-ca")}), chain);
    }

    // Without a key pointer: certificate and chain.
    QSslCertificate found;
    QList<QSslCertificate> chain;
    EXPECT_TRUE(Cryptography::importFromKeystore(pair.first, Cryptography::PersistentRef, nullptr, &found, &chain));
    EXPECT_EQ(own, found);
    EXPECT_EQ(2, chain.size());
    // Without a chain pointer: the key alone, the certificate untouched.
    const QSslCertificate given = certificate("test-ca");
    QSslCertificate untouched = given;
    QSslKey key;
    EXPECT_TRUE(Cryptography::importFromKeystore(pair.first, Cryptography::PersistentRef, &key, &untouched, nullptr));
    EXPECT_EQ(given, untouched);
    EXPECT_FALSE(key.isNull());

    {
        const testsupport::LogCapture log;
        EXPECT_FALSE(Cryptography::importFromKeystore(pair.second.toLatin1(),
                                                      static_cast<Cryptography::KeychainItemIdentifierType>(2), &key,
                                                      &found, &chain));
        for (const auto &message : log.messages())
            EXPECT_NE(QtWarningMsg, message.type) << message.text.toStdString();
    }
    const testsupport::LogCapture log;
    EXPECT_FALSE(Cryptography::importFromKeystore(QByteArray(40, 'a'), Cryptography::PubKeyHash, &key, &found, &chain));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Nothing found for this pub key hash.", Category));
    EXPECT_FALSE(Cryptography::importFromKeystore(QByteArray(16, 'r'), Cryptography::PersistentRef, &key, &found, &chain));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Nothing found for this persistent reference.", Category));
}

TEST_F(CryptographyKeychainTest, FindsIdentitiesByGln)
{
    {
        const testsupport::LogCapture log;
        EXPECT_TRUE(Cryptography::findIdentitiesByGln(Gln, Cryptography::Test).isEmpty());
        EXPECT_TRUE(log.contains(QtWarningMsg, "findIdentitiesByGln() Unable to find the specified item in the keychain.",
                                 Category));
    }

    makeAuthorities();
    import(makeClientPkcs12("client", "secret"));
    files.makeCertificate("server", "test-ca", "/CN=Dr. Server", {glnExtension(Gln), "extendedKeyUsage=serverAuth"});
    files.makeCertificate("no-usage", "test-ca", "/CN=Dr. No Usage", {glnExtension(Gln)});
    files.makeCertificate("production", "production-ca", "/CN=Dr. Production",
                          {glnExtension(Gln), "extendedKeyUsage=clientAuth"});
    // The GLN only as subject attribute: no extension, never found.
    files.makeCertificate("subject-only", "test-ca", "/CN=Dr. Subject/2.51.1.3=7601000000300",
                          {"extendedKeyUsage=clientAuth"});
    // The subject attribute counts when an extension is there, whatever it holds.
    files.makeCertificate("subject-match", "test-ca", "/CN=Dr. Match/2.51.1.3=7601000000200",
                          {glnExtension("7609999999999"), "extendedKeyUsage=serverAuth,clientAuth"});
    for (const QString name : {"server", "no-usage", "production", "subject-only", "subject-match"})
        store(name);

    const struct
    {
        QString gln;
        int provider;
        QStringList found;
    } cases[] = {
        {Gln, Cryptography::Test, {"client"}},
        {"760100", Cryptography::Test, {"client"}},
        {Gln, 2, {"client"}},
        {Gln, Cryptography::Production, {"production"}},
        {"7601000000200", Cryptography::Test, {"subject-match"}},
        {"7601000000300", Cryptography::Test, {}},
        {"", Cryptography::Test, {}},
        {"", Cryptography::Production, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 provider %2").arg(c.gln).arg(c.provider).toStdString());
        const QList<QSslConfiguration> configurations
            = Cryptography::findIdentitiesByGln(c.gln, static_cast<Cryptography::Provider>(c.provider));
        ASSERT_EQ(c.found.size(), configurations.size());
        for (int i = 0; i < c.found.size(); ++i) {
            EXPECT_EQ(certificate(c.found.at(i)), configurations.at(i).localCertificate());
            EXPECT_EQ(fixtureKey(c.found.at(i)), configurations.at(i).privateKey());
        }
    }
}

TEST_F(CryptographyKeychainTest, DeletesAndPrefersIdentities)
{
    makeAuthorities();
    const auto pair = import(makeClientPkcs12("client", "secret"));
    const QString url = QStringLiteral("https://%1/certauth/").arg(constants::myvHost());

    const testsupport::LogCapture log;
    EXPECT_FALSE(Cryptography::setPreferredIdentityForUrl(url, QByteArray(16, 'r')));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Nothing found for this persistent reference.", Category));
    EXPECT_TRUE(Cryptography::setPreferredIdentityForUrl(url, pair.first));
    QByteArray preferred;
    EXPECT_TRUE(keychain::Keychain::preferredIdentity(url, &preferred).ok());
    EXPECT_EQ(pair.first, preferred);

    EXPECT_TRUE(Cryptography::deleteIdentity(pair.second.toLatin1()));
    EXPECT_TRUE(secretToolSearch({"kind", "identity"}).isEmpty());
    EXPECT_FALSE(log.contains("deleteIdentity() Could not find identity."));
    EXPECT_FALSE(Cryptography::deleteIdentity(pair.second.toLatin1()));
    EXPECT_TRUE(log.contains(QtDebugMsg, "deleteIdentity() Could not find identity.", Category));
}

TEST_F(CryptographyKeychainTest, KeychainPathAndExport)
{
    const QByteArray reply = keychaintest::run(
        "gdbus", {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                  "--method", "org.freedesktop.Secret.Service.ReadAlias", "default"});
    const QString path = Cryptography::getDefaultKeychainPath();
    EXPECT_FALSE(path.isEmpty());
    EXPECT_EQ(QStringLiteral("(objectpath '%1',)").arg(path), QString::fromUtf8(reply.trimmed()));

    const testsupport::LogCapture log;
    EXPECT_FALSE(Cryptography::exportPkcs12("anything"));
    EXPECT_FALSE(Cryptography::exportPkcs12(QByteArray()));
    EXPECT_EQ(2, log.count("Unimplemented code.", "default"));
}

} // namespace
