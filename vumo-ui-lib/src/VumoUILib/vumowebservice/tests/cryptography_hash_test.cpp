#include "opensslfixture.h"

#include <VumoUILib/vumowebservice/cryptography.h>

#include <QRegularExpression>

#include <stdexcept>

using CryptographyHashTest = OpenSslTest;

TEST_F(CryptographyHashTest, UnsaltedMd5IsThePlainDigest)
{
    Cryptography crypto;
    const QString digest = crypto.hash(QStringLiteral("abc"), QString(), Cryptography::Md5);

    EXPECT_EQ(digest, QStringLiteral("$1$900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_TRUE(crypto.verifyHash(QStringLiteral("abc"), digest));
    EXPECT_FALSE(crypto.verifyHash(QStringLiteral("abc"), QStringLiteral("$1$900150983CD24FB0D6963F7D28E17F72")));
    // The first character is not read, only compared.
    EXPECT_FALSE(crypto.verifyHash(QStringLiteral("abc"), QStringLiteral("x1$900150983cd24fb0d6963f7d28e17f72")));
}

TEST_F(CryptographyHashTest, SaltedSha256DigestsTextThenSalt)
{
    const ToolResult reference = tool({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r")},
                                      QByteArray("abcS"));
    ASSERT_EQ(reference.exitCode, 0);
    const QString expected = QString::fromLatin1(reference.output.left(64));

    Cryptography crypto;
    const QString digest = crypto.hash(QStringLiteral("abc"), QStringLiteral("S"), Cryptography::Sha256);

    EXPECT_EQ(digest, QStringLiteral("$5$S$") + expected);
    EXPECT_TRUE(crypto.verifyHash(QStringLiteral("abc"), digest));
    EXPECT_FALSE(crypto.verifyHash(QStringLiteral("abd"), digest));
}

TEST_F(CryptographyHashTest, UnsaltedSha512GetsAFreshSalt)
{
    Cryptography crypto;
    const QString first = crypto.hash(QStringLiteral("device"), Cryptography::Sha512);
    const QString second = crypto.hash(QStringLiteral("device"), Cryptography::Sha512);

    const QRegularExpression form(QStringLiteral("^\\$6\\$[A-Za-z0-9+/]{32}\\$[0-9a-f]{128}$"));
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(first.size(), 164);
    EXPECT_NE(first, second);
    EXPECT_TRUE(crypto.verifyHash(QStringLiteral("device"), first));
    EXPECT_TRUE(crypto.verifyHash(QStringLiteral("device"), second));
}

TEST_F(CryptographyHashTest, RandomStringsAreBase64OfAtMost64Characters)
{
    const QList<QPair<unsigned int, int>> cases = {{32, 32}, {64, 64}, {100, 64}, {0, 0}};
    Cryptography crypto;
    for (const auto &c : cases) {
        const QString random = crypto.createRandomString(c.first);
        EXPECT_EQ(random.size(), c.second) << c.first;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]*$")).match(random).hasMatch())
            << random.toStdString();
    }
}

TEST_F(CryptographyHashTest, InvalidStoredFormsAndAlgorithmsThrow)
{
    struct Case
    {
        QString stored;
        const char *error;
    };
    const QList<Case> cases = {
        {QStringLiteral("$2$salt$0123"), "Unknown algorithm."},
        {QStringLiteral("$2$a$b$c"), "Unknown algorithm."},
        {QString(), "Unknown algorithm."},
        {QStringLiteral("$x$0123"), "Unknown algorithm."},
        {QStringLiteral("$6$a$b$c"), "Unknown hash format."},
        {QStringLiteral("$6"), "Unknown hash format."},
    };
    Cryptography crypto;
    for (const Case &c : cases) {
        try {
            crypto.verifyHash(QStringLiteral("abc"), c.stored);
            ADD_FAILURE() << "no exception for " << c.stored.toStdString();
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), c.error) << c.stored.toStdString();
        }
    }
    try {
        crypto.hash(QStringLiteral("abc"), QString(), static_cast<Cryptography::Algorithm>(3));
        ADD_FAILURE() << "no exception for an unknown algorithm";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "Unknown algorithm.");
    }
}

TEST_F(CryptographyHashTest, WithoutAToolTheResultsAreEmpty)
{
    env->setEnv("PATH", QByteArray(""));
    Cryptography crypto;

    EXPECT_EQ(crypto.createRandomString(32), QString());
    EXPECT_EQ(crypto.hash(QStringLiteral("abc"), QStringLiteral("S"), Cryptography::Sha256), QStringLiteral("$5$S$"));
    EXPECT_EQ(crypto.hash(QStringLiteral("abc"), Cryptography::Md5), QStringLiteral("$1$"));
}
