#include "opensslfixture.h"

#include <VumoUILib/vumowebservice/cryptography.h>

#include <QFileInfo>
#include <QSslKey>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <stdexcept>

namespace {

// The error text, or "" when nothing was thrown.
std::string thrown(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const std::runtime_error &error) {
        return error.what();
    }
    return std::string();
}

QSslKey keyFrom(const QByteArray &pem, const QByteArray &passPhrase = QByteArray())
{
    return QSslKey(pem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, passPhrase);
}

} // namespace

class CryptographySafeBagTest : public OpenSslTest
{
protected:
    void SetUp() override
    {
        OpenSslTest::SetUp();
        identity = makeIdentity();
    }

    QSslCertificate certificateAt(const QString &path) const
    {
        return QSslCertificate::fromPath(path, QSsl::Pem).value(0);
    }

    Identity identity;
    Cryptography crypto;
};

TEST_F(CryptographySafeBagTest, PasswordLengthsAndFormat)
{
    const QString password = secret(QStringLiteral("Bag-Pass-3141"));
    const QString bag = makeSafeBag(identity, password);
    const QString missing = env->path(QStringLiteral("missing.p12"));
    const QString out = env->path(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString key = out + QStringLiteral("/k.pem");
    const QString cert = out + QStringLiteral("/c.pem");
    const QString three = QStringLiteral("abc");
    const QString four = QStringLiteral("abcd");
    const QString longest(1023, QLatin1Char('p'));
    const QString tooLong(1024, QLatin1Char('p'));
    const auto badFormat = static_cast<Cryptography::SafeBagFormat>(1);
    const std::string length = "Password must be between 4 and 1023 character long.";
    const std::string format = "Unknown safe bag format.";
    QSslKey sslKey;
    QSslCertificate sslCertificate;
    QList<QSslCertificate> authorities;

    const auto create = [&](const QString &keyPassword, Cryptography::SafeBagFormat f) {
        return [&, keyPassword, f] {
            crypto.createSafeBag(out + QStringLiteral("/new.p12"), identity.clientKey, identity.clientCertificate, {},
                                 keyPassword, four, f, QString());
        };
    };
    const auto unpackFiles = [&](const QString &pw, Cryptography::SafeBagFormat f) {
        return [&, pw, f] { crypto.unpackSafeBag(missing, key, cert, pw, four, f); };
    };
    const auto unpackMemory = [&](const QString &pw, Cryptography::SafeBagFormat f) {
        return [&, pw, f] {
            crypto.unpackSafeBag(missing, &sslKey, &sslCertificate, &authorities, pw, four, f);
        };
    };
    const auto check = [&](const QString &pw) { return [&, pw] { crypto.checkSafeBagPassword(missing, pw); }; };
    const auto change = [&](const QString &oldPassword, const QString &newPassword) {
        return [&, oldPassword, newPassword] { crypto.changeSafeBagPassword(bag, oldPassword, newPassword); };
    };

    const struct
    {
        const char *name;
        std::function<void()> operation;
        std::string error;
    } cases[] = {
        {"create 3", create(three, Cryptography::Pkcs12), length},
        {"create 4", create(four, Cryptography::Pkcs12), ""},
        {"create 1023", create(longest, Cryptography::Pkcs12), ""},
        {"create 1024", create(tooLong, Cryptography::Pkcs12), length},
        {"create format first", create(three, badFormat), format},
        {"unpack files 3", unpackFiles(three, Cryptography::Pkcs12), length},
        {"unpack files 4", unpackFiles(four, Cryptography::Pkcs12), ""},
        {"unpack files 1023", unpackFiles(longest, Cryptography::Pkcs12), ""},
        {"unpack files 1024", unpackFiles(tooLong, Cryptography::Pkcs12), length},
        {"unpack files empty", unpackFiles(QString(), Cryptography::Pkcs12), ""},
        {"unpack files format first", unpackFiles(three, badFormat), format},
        {"unpack memory 3", unpackMemory(three, Cryptography::Pkcs12), length},
        {"unpack memory 1023", unpackMemory(longest, Cryptography::Pkcs12), ""},
        {"unpack memory 1024", unpackMemory(tooLong, Cryptography::Pkcs12), length},
        {"unpack memory empty", unpackMemory(QString(), Cryptography::Pkcs12), ""},
        {"unpack memory format first", unpackMemory(three, badFormat), format},
        {"check 3", check(three), length},
        {"check 4", check(four), ""},
        {"check 1024", check(tooLong), length},
        {"check empty", check(QString()), ""},
        {"change old 3", change(three, four), "Old password must be between 4 and 1023 character long."},
        {"change old 1024", change(tooLong, four), "Old password must be between 4 and 1023 character long."},
        {"change new 3", change(password, three), "New password must be between 4 and 1023 character long."},
        {"change new 1024", change(password, tooLong), "New password must be between 4 and 1023 character long."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(thrown(c.operation), c.error) << c.name;

    // Only the changes with a valid old password ran the tool on the bag.
    EXPECT_TRUE(crypto.checkSafeBagPassword(bag, password));
}

TEST_F(CryptographySafeBagTest, PasswordCheck)
{
    const QString password = secret(QStringLiteral("Bag-Pass-3141"));
    const QString wrong = secret(QStringLiteral("Wrong-Pass-2718"));
    const QString bag = makeSafeBag(identity, password);
    const QString open = makeSafeBag(identity, QString(), {}, QStringLiteral("open"));

    EXPECT_TRUE(crypto.checkSafeBagPassword(bag, password));
    EXPECT_FALSE(crypto.checkSafeBagPassword(bag, wrong));
    EXPECT_FALSE(crypto.checkSafeBagPassword(bag, QString()));
    EXPECT_TRUE(crypto.checkSafeBagPassword(open, QString()));
    EXPECT_FALSE(crypto.checkSafeBagPassword(open, wrong));
    EXPECT_FALSE(crypto.checkSafeBagPassword(env->path(QStringLiteral("missing.p12")), password));

    // The tool prints no verdict; only its exit code tells right (0) from wrong (1).
    const ToolResult right = tool({QStringLiteral("pkcs12"), QStringLiteral("-info"), QStringLiteral("-noout"),
                                   QStringLiteral("-in"), bag, QStringLiteral("-passin"), QStringLiteral("pass:") + password});
    const ToolResult refused = tool({QStringLiteral("pkcs12"), QStringLiteral("-info"), QStringLiteral("-noout"),
                                     QStringLiteral("-in"), bag, QStringLiteral("-passin"), QStringLiteral("pass:") + wrong});
    EXPECT_EQ(right.exitCode, 0);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_FALSE((right.output + right.errors).contains("MAC verified OK"));
}

TEST_F(CryptographySafeBagTest, UnpackToFiles)
{
    const QString password = secret(QStringLiteral("Bag-Pass-3141"));
    const QString keyPassPhrase = secret(QStringLiteral("Key-Phrase-1618"));
    const QString bag = makeSafeBag(identity, password);
    const QString open = makeSafeBag(identity, QString(), {}, QStringLiteral("open"));
    const QString out = env->path(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString key = out + QStringLiteral("/client.key");
    const QString cert = out + QStringLiteral("/client.crt");
    const QSslKey expectedKey = keyFrom(readFile(identity.clientKey));
    ASSERT_FALSE(expectedKey.isNull());

    for (const QString &pw : {password, QString()}) {
        QFile::remove(key);
        QFile::remove(cert);
        const auto files = crypto.unpackSafeBag(pw.isEmpty() ? open : bag, key, cert, pw, keyPassPhrase, Cryptography::Pkcs12);
        EXPECT_EQ(files, qMakePair(key, cert));
        // The key under the key pass phrase, the client's own certificate.
        EXPECT_TRUE(readFile(key).contains("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
        EXPECT_EQ(keyFrom(readFile(key), keyPassPhrase.toLatin1()), expectedKey);
        EXPECT_EQ(certificateAt(cert), certificateAt(identity.clientCertificate));
    }

    // A wrong password leaves files of an earlier unpacking as they were.
    const QByteArray keyBefore = readFile(key);
    const QByteArray certBefore = readFile(cert);
    const auto refused = crypto.unpackSafeBag(bag, key, cert, secret(QStringLiteral("Wrong-Pass-2718")), keyPassPhrase,
                                              Cryptography::Pkcs12);
    EXPECT_TRUE(refused.first.isNull());
    EXPECT_TRUE(refused.second.isNull());
    EXPECT_EQ(readFile(key), keyBefore);
    EXPECT_EQ(readFile(cert), certBefore);
    EXPECT_EQ(filesBelow(out), (QStringList{QStringLiteral("client.crt"), QStringLiteral("client.key")}));
}

TEST_F(CryptographySafeBagTest, UnpackIntoMemory)
{
    const QString password = secret(QStringLiteral("Bag-Pass-3141"));
    const QString keyPassPhrase = secret(QStringLiteral("Key-Phrase-1618"));
    const QString bag = makeSafeBag(identity, password);
    const QString open = makeSafeBag(identity, QString(), {}, QStringLiteral("open"));
    const QSslKey expectedKey = keyFrom(readFile(identity.clientKey));

    for (const QString &pw : {password, QString()}) {
        QSslKey key;
        QSslCertificate certificate;
        QList<QSslCertificate> authorities;
        EXPECT_TRUE(crypto.unpackSafeBag(pw.isEmpty() ? open : bag, &key, &certificate, &authorities, pw, keyPassPhrase,
                                         Cryptography::Pkcs12));
        EXPECT_EQ(key, expectedKey);
        EXPECT_EQ(certificate, certificateAt(identity.clientCertificate));
        EXPECT_EQ(authorities, QList<QSslCertificate>{certificateAt(identity.caCertificate)});
    }
    EXPECT_TRUE(log->contains(QtInfoMsg, QStringLiteral("Successfully imported private key.")));

    QSslKey key;
    QSslCertificate certificate;
    QList<QSslCertificate> authorities;
    EXPECT_FALSE(crypto.unpackSafeBag(bag, &key, &certificate, &authorities, secret(QStringLiteral("Wrong-Pass-2718")),
                                      keyPassPhrase, Cryptography::Pkcs12));
    EXPECT_TRUE(key.isNull());
    EXPECT_TRUE(certificate.isNull());
    EXPECT_TRUE(authorities.isEmpty());
}

TEST_F(CryptographySafeBagTest, CreateWithAuthoritiesInListOrder)
{
    const QString keyPassword = secret(QStringLiteral("Key-Pass-1414"));
    const QString bagPassword = secret(QStringLiteral("Bag-Pass-3141"));
    const QStringList authorities{makeCertificate(QStringLiteral("ca-one")), makeCertificate(QStringLiteral("ca-two")),
                                  identity.caCertificate};
    const QString out = env->path(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString withThree = out + QStringLiteral("/three.p12");
    const QString withNone = out + QStringLiteral("/none.p12");

    crypto.createSafeBag(withThree, identity.clientKey, identity.clientCertificate, authorities, keyPassword, bagPassword,
                         Cryptography::Pkcs12, out);
    crypto.createSafeBag(withNone, identity.clientKey, identity.clientCertificate, {}, keyPassword, bagPassword,
                         Cryptography::Pkcs12, QString());

    // The tool keeps only the last "-certfile", so the list goes as one input.
    const QList<QStringList> exports = recordedRuns(QStringLiteral("pkcs12"));
    ASSERT_EQ(exports.size(), 2);
    EXPECT_EQ(exports.at(0).count(QStringLiteral("-certfile")), 1);
    EXPECT_FALSE(exports.at(1).contains(QStringLiteral("-certfile")));

    QSslKey key;
    QSslCertificate certificate;
    QList<QSslCertificate> read;
    ASSERT_TRUE(crypto.unpackSafeBag(withThree, &key, &certificate, &read, bagPassword, keyPassword, Cryptography::Pkcs12));
    EXPECT_EQ(certificate, certificateAt(identity.clientCertificate));
    QList<QSslCertificate> expected;
    for (const QString &authority : authorities)
        expected << certificateAt(authority);
    EXPECT_EQ(read, expected);

    // Without authorities the list given stays as it was.
    const QList<QSslCertificate> untouched{certificateAt(authorities.first())};
    read = untouched;
    ASSERT_TRUE(crypto.unpackSafeBag(withNone, &key, &certificate, &read, bagPassword, keyPassword, Cryptography::Pkcs12));
    EXPECT_EQ(read, untouched);
    EXPECT_TRUE(log->contains(QtWarningMsg, QStringLiteral("Could not import ca certificates data after unpack.")));

    // A failed run leaves an existing safe bag as it was.
    const QByteArray before = readFile(withNone);
    log->clear();
    crypto.createSafeBag(withNone, identity.clientKey, env->path(QStringLiteral("missing.crt")), {}, keyPassword,
                         bagPassword, Cryptography::Pkcs12, QString());
    EXPECT_EQ(readFile(withNone), before);
    EXPECT_TRUE(log->contains(QtWarningMsg, QStringLiteral("Could not create the safe bag.")));
    EXPECT_EQ(filesBelow(out), (QStringList{QStringLiteral("none.p12"), QStringLiteral("three.p12")}));
}

TEST_F(CryptographySafeBagTest, ChangePassword)
{
    const QString oldPassword = secret(QStringLiteral("Old-Pass-1732"));
    const QString newPassword = secret(QStringLiteral("New-Pass-2236"));
    const QString bag = makeSafeBag(identity, oldPassword);
    const QByteArray before = readFile(bag);

    EXPECT_FALSE(crypto.changeSafeBagPassword(bag, secret(QStringLiteral("Wrong-Pass-2718")), newPassword));
    EXPECT_EQ(readFile(bag), before);

    ASSERT_TRUE(crypto.changeSafeBagPassword(bag, oldPassword, newPassword));
    EXPECT_TRUE(crypto.checkSafeBagPassword(bag, newPassword));
    EXPECT_FALSE(crypto.checkSafeBagPassword(bag, oldPassword));
    EXPECT_EQ(filesBelow(QFileInfo(bag).absolutePath()), QStringList{QStringLiteral("bag.p12")});
    for (const QString &file : filesBelow(env->path()))
        EXPECT_FALSE(file.endsWith(QLatin1String(".pem"))) << file.toStdString();

    // Key, certificate and authority all made it into the new file.
    QSslKey key;
    QSslCertificate certificate;
    QList<QSslCertificate> authorities;
    ASSERT_TRUE(crypto.unpackSafeBag(bag, &key, &certificate, &authorities, newPassword, newPassword, Cryptography::Pkcs12));
    EXPECT_EQ(key, keyFrom(readFile(identity.clientKey)));
    EXPECT_EQ(certificate, certificateAt(identity.clientCertificate));
    EXPECT_EQ(authorities, QList<QSslCertificate>{certificateAt(identity.caCertificate)});
}

TEST_F(CryptographySafeBagTest, ChangesRunSideBySideOnPoolThreads)
{
    const QString oldPassword = secret(QStringLiteral("Old-Pass-1732"));
    const QString newPassword = secret(QStringLiteral("New-Pass-2236"));
    const QStringList bags{makeSafeBag(identity, oldPassword, {}, QStringLiteral("first")),
                           makeSafeBag(identity, oldPassword, {}, QStringLiteral("second"))};

    std::atomic<int> changed{0};
    for (const QString &bag : bags) {
        QThreadPool::globalInstance()->start([&changed, bag, oldPassword, newPassword] {
            if (Cryptography().changeSafeBagPassword(bag, oldPassword, newPassword))
                ++changed;
        });
    }
    QThreadPool::globalInstance()->waitForDone();

    EXPECT_EQ(changed.load(), 2);
    for (const QString &bag : bags)
        EXPECT_TRUE(crypto.checkSafeBagPassword(bag, newPassword)) << bag.toStdString();
}

TEST_F(CryptographySafeBagTest, FailedRepackLeavesTheStoredFile)
{
    const QString oldPassword = secret(QStringLiteral("Old-Pass-1732"));
    const QString bag = makeSafeBag(identity, oldPassword);
    const QByteArray before = readFile(bag);
    failExports();

    EXPECT_FALSE(crypto.changeSafeBagPassword(bag, oldPassword, secret(QStringLiteral("New-Pass-2236"))));
    EXPECT_EQ(readFile(bag), before);
    EXPECT_EQ(filesBelow(QFileInfo(bag).absolutePath()), QStringList{QStringLiteral("bag.p12")});
    EXPECT_TRUE(crypto.checkSafeBagPassword(bag, oldPassword));
}

TEST_F(CryptographySafeBagTest, LegacyFileOpens)
{
    const QString password = secret(QStringLiteral("Legacy-Pass-5772"));
    const QString keyPassPhrase = secret(QStringLiteral("Key-Phrase-1618"));
    const QString bag = makeSafeBag(identity, password, {QStringLiteral("-legacy")});
    const ToolResult info = tool({QStringLiteral("pkcs12"), QStringLiteral("-legacy"), QStringLiteral("-info"),
                                  QStringLiteral("-noout"), QStringLiteral("-in"), bag, QStringLiteral("-passin"),
                                  QStringLiteral("pass:") + password});
    ASSERT_TRUE(info.errors.contains("40BitRC2")) << info.errors.toStdString();

    EXPECT_TRUE(crypto.checkSafeBagPassword(bag, password));
    EXPECT_FALSE(crypto.checkSafeBagPassword(bag, secret(QStringLiteral("Wrong-Pass-2718"))));
    const QList<QStringList> checks = recordedRuns(QStringLiteral("pkcs12"));
    ASSERT_GE(checks.size(), 2);
    EXPECT_FALSE(checks.at(0).contains(QStringLiteral("-legacy")));
    EXPECT_TRUE(checks.at(1).contains(QStringLiteral("-legacy")));

    const QString out = env->path(QStringLiteral("out"));
    QDir().mkpath(out);
    const auto files = crypto.unpackSafeBag(bag, out + QStringLiteral("/k.pem"), out + QStringLiteral("/c.pem"), password,
                                            keyPassPhrase, Cryptography::Pkcs12);
    EXPECT_EQ(certificateAt(files.second), certificateAt(identity.clientCertificate));

    QSslKey key;
    QSslCertificate certificate;
    QList<QSslCertificate> authorities;
    EXPECT_TRUE(crypto.unpackSafeBag(bag, &key, &certificate, &authorities, password, keyPassPhrase, Cryptography::Pkcs12));
    EXPECT_EQ(key, keyFrom(readFile(identity.clientKey)));
    EXPECT_EQ(certificate, certificateAt(identity.clientCertificate));
    EXPECT_EQ(authorities.size(), 1);
}

TEST_F(CryptographySafeBagTest, WithoutAnyTool)
{
    const QString password = secret(QStringLiteral("Bag-Pass-3141"));
    const QString bag = makeSafeBag(identity, password);
    env->setEnv("PATH", QByteArray(""));
    const QString out = env->path(QStringLiteral("out"));
    QDir().mkpath(out);

    crypto.createSafeBag(out + QStringLiteral("/new.p12"), identity.clientKey, identity.clientCertificate, {}, password,
                         password, Cryptography::Pkcs12, QString());
    EXPECT_TRUE(log->contains(QtWarningMsg, QStringLiteral("Openssl did not start with arguments")));

    const auto files = crypto.unpackSafeBag(bag, out + QStringLiteral("/k.pem"), out + QStringLiteral("/c.pem"), password,
                                            password, Cryptography::Pkcs12);
    EXPECT_TRUE(files.first.isNull());
    EXPECT_TRUE(files.second.isNull());
    QSslKey key;
    QSslCertificate certificate;
    QList<QSslCertificate> authorities;
    EXPECT_FALSE(crypto.unpackSafeBag(bag, &key, &certificate, &authorities, password, password, Cryptography::Pkcs12));
    EXPECT_EQ(thrown([&] { crypto.checkSafeBagPassword(bag, password); }), "Openssl could not be started.");
    EXPECT_EQ(thrown([&] { crypto.changeSafeBagPassword(bag, password, QStringLiteral("Other-Pass")); }),
              "Openssl could not be started.");
    EXPECT_TRUE(filesBelow(out).isEmpty());
}
