#pragma once

// Keys and certificates for the credential tests, made by the openssl tool.

#include <VumoUILib/credential.h>

#include <keychaintest/identityfactory.h>
#include <testsupport/tempenvironment.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>

#include <sys/stat.h>

namespace credentialtest {

const QString Category = QStringLiteral("ch.orlaxe.vumo.vumoui.credential");
const QString Gln = QStringLiteral("7601000000100");

// The map as the profile file gives it back: through JSON text.
inline QVariantMap throughJson(const QVariantMap &map)
{
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson();
    return QJsonDocument::fromJson(text).object().toVariantMap();
}

// The message of the exception the map's constructor throws; empty when
// none is thrown.
inline QString refusal(const QVariantMap &map)
{
    try {
        Credential credential(map);
    } catch (const std::runtime_error &error) {
        return QString::fromStdString(error.what());
    }
    return QString();
}

// What must come back from the saved map, whatever the kind.
inline void expectSameValues(const Credential &saved, const Credential &read)
{
    EXPECT_EQ(saved.id(), read.id());
    EXPECT_EQ(saved.type(), read.type());
    EXPECT_EQ(saved.service(), read.service());
    EXPECT_EQ(saved.primaryId(), read.primaryId());
    EXPECT_EQ(saved.secondaryIds(), read.secondaryIds());
    EXPECT_EQ(saved.secondaryName(), read.secondaryName());
    EXPECT_EQ(saved.subjectName(), read.subjectName());
    EXPECT_EQ(saved.expirationDate(), read.expirationDate());
    EXPECT_EQ(saved.secret(), read.secret());
    EXPECT_EQ(saved.password(), read.password());
}

inline int modeOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

class CredentialTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The debug lines are part of what is checked (no secrets in them).
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.vumo.vumoui.*.debug=true"));
    }
    void TearDown() override
    {
        QLoggingCategory::setFilterRules(QString());
        TempDirTest::TearDown();
    }

    QSslCertificate certificate(const QString &name) const { return QSslCertificate(files.read(name + ".crt"), QSsl::Pem); }
    QSslKey key(const QString &name) const
    {
        return QSslKey(files.read(name + ".key"), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    }

    // The key of <name> encrypted under the pass phrase, as <name>-encrypted.key.
    QString encryptedKey(const QString &name, const QString &passPhrase)
    {
        const QString path = files.path(name + "-encrypted.key");
        keychaintest::run("openssl", {"rsa", "-in", files.path(name + ".key"), "-aes256", "-passout", "env:P", "-out", path},
                          QByteArray(), {{"P", passPhrase}});
        return path;
    }

    // Whether the openssl tool opens and checks the key file under the pass phrase.
    static bool opensslAccepts(const QString &keyPath, const QString &passPhrase)
    {
        const QByteArray output = keychaintest::run("openssl", {"rsa", "-in", keyPath, "-passin", "env:P", "-check", "-noout"},
                                                    QByteArray(), {{"P", passPhrase}});
        return output.contains("RSA key ok");
    }

    keychaintest::IdentityFactory files;
};

} // namespace credentialtest
