#include "opensslfixture.h"

#include <VumoUILib/vumowebservice/cryptography.h>

#include <orlaxe/system/device.h>

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

const QString gln = QStringLiteral("7601000000000");

CertificateSignatureRequest subject(const QString &organizationUnit = QStringLiteral("Unit"))
{
    return CertificateSignatureRequest(QStringLiteral("CH"), QStringLiteral("Z\u00fcrich \u0141"), QStringLiteral("Bern"),
                                       QStringLiteral("Praxis AG"), organizationUnit, QStringLiteral("Street 1"),
                                       QStringLiteral("Box 2"), QStringLiteral("8000"), QStringLiteral("Dr. A"),
                                       QStringLiteral("a@example.test"), gln);
}

} // namespace

class CryptographyRequestTest : public OpenSslTest
{
protected:
    // The subject as the tool shows it, one "name=value" per field.
    QStringList subjectOf(const QString &request) const
    {
        QStringList lines = toolOutput({QStringLiteral("req"), QStringLiteral("-in"), request, QStringLiteral("-noout"),
                                        QStringLiteral("-subject"), QStringLiteral("-nameopt"),
                                        QStringLiteral("sep_multiline,sname,utf8,-esc_msb")})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.removeFirst(); // "subject="
        for (QString &line : lines)
            line = line.trimmed();
        return lines;
    }

    // The request's attributes: object identifier to value. The tool keeps
    // them in DER order, not in the order asked.
    QMap<QString, QString> attributesOf(const QString &request) const
    {
        const QString dump = toolOutput({QStringLiteral("asn1parse"), QStringLiteral("-in"), request});
        const QRegularExpression object(QStringLiteral("OBJECT\\s*:(\\S+)"));
        const QRegularExpression value(QStringLiteral("UTF8STRING\\s*:(.*)"));
        QMap<QString, QString> attributes;
        QString name;
        // The attributes follow the public key.
        for (const QString &line : dump.mid(dump.indexOf(QLatin1String("cont [ 0 ]"))).split(QLatin1Char('\n'))) {
            const auto objectMatch = object.match(line);
            const auto valueMatch = value.match(line);
            if (objectMatch.hasMatch())
                name = objectMatch.captured(1);
            else if (valueMatch.hasMatch() && !name.isEmpty())
                attributes.insert(name, valueMatch.captured(1));
        }
        return attributes;
    }

    QString modulus(const QString &command, const QString &file) const
    {
        return toolOutput({command, QStringLiteral("-in"), file, QStringLiteral("-noout"), QStringLiteral("-modulus")})
            .trimmed();
    }

    // Checks the request and its key as the caller reads them.
    void expectRequestAndKey(const QPair<QString, QString> &files, const QString &organizationUnit)
    {
        const QString key = files.first;
        const QString request = files.second;
        ASSERT_FALSE(key.isEmpty());
        ASSERT_FALSE(request.isEmpty());

        // Both in a private directory of their own in the data location.
        const QFileInfo directory(QFileInfo(key).absolutePath());
        EXPECT_EQ(QFileInfo(request).absolutePath(), directory.absoluteFilePath());
        EXPECT_EQ(QFileInfo(directory.absolutePath()).canonicalFilePath(), QFileInfo(dataLocation()).canonicalFilePath());
        struct stat status;
        ASSERT_EQ(::stat(QFile::encodeName(directory.absoluteFilePath()).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_EQ(QFileInfo(key).fileName(), gln + QStringLiteral(".key"));
        EXPECT_EQ(QFileInfo(request).fileName(), gln + QStringLiteral(".csr"));

        EXPECT_EQ(tool({QStringLiteral("req"), QStringLiteral("-in"), request, QStringLiteral("-verify"),
                        QStringLiteral("-noout")})
                      .exitCode,
                  0);
        const QString text = toolOutput({QStringLiteral("req"), QStringLiteral("-in"), request, QStringLiteral("-noout"),
                                         QStringLiteral("-text")});
        EXPECT_TRUE(text.contains(QLatin1String("Public-Key: (4096 bit)")));
        EXPECT_TRUE(text.contains(QLatin1String("Signature Algorithm: sha512WithRSAEncryption")));

        // A character outside Latin-1 reaches the tool as "?".
        EXPECT_EQ(subjectOf(request),
                  (QStringList{QStringLiteral("C=CH"), QStringLiteral("ST=Z\u00fcrich ?"), QStringLiteral("L=Bern"),
                               QStringLiteral("O=Praxis AG"), QStringLiteral("OU=") + organizationUnit,
                               QStringLiteral("street=Street 1"), QStringLiteral("street=Box 2"),
                               QStringLiteral("postalCode=8000"), QStringLiteral("CN=Dr. A"),
                               QStringLiteral("emailAddress=a@example.test"), QStringLiteral("2.51.1.3=") + gln}));
        const QMap<QString, QString> attributes = attributesOf(request);
        ASSERT_EQ(attributes.size(), 3) << QStringList(attributes.values()).join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(attributes.value(QStringLiteral("2.51.1.3")), gln);
        const QString deviceHash = attributes.value(QStringLiteral("2.25.287997311379872884773932415645596047079"));
        EXPECT_EQ(deviceHash.size(), 164);
        EXPECT_TRUE(deviceHash.startsWith(QLatin1String("$6$"))) << deviceHash.toStdString();
        EXPECT_TRUE(Cryptography().verifyHash(orlaxe::system::Device::getKey(), deviceHash));
        EXPECT_EQ(attributes.value(QStringLiteral("2.25.161420853716498979776911809524780165692")),
                  orlaxe::system::Device::getOperatingSystem());

        // The key as the caller reads it: unencrypted, the request's.
        const QByteArray keyText = readFile(key);
        EXPECT_TRUE(keyText.startsWith("-----BEGIN PRIVATE KEY-----")) << keyText.left(40).toStdString();
        EXPECT_EQ(modulus(QStringLiteral("rsa"), key), modulus(QStringLiteral("req"), request));
    }
};

TEST_F(CryptographyRequestTest, WithPassPhrase)
{
    const QString passPhrase = secret(QStringLiteral("Request-Pass-6612"));
    // A break in a field must not move later answers.
    const auto files = Cryptography().createCertificateSignatureRequest(subject(QStringLiteral("a\nb")), passPhrase, false);
    expectRequestAndKey(files, QStringLiteral("a b"));

    const QList<QStringList> requests = recordedRuns(QStringLiteral("req"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests.first().contains(QStringLiteral("-nodes")));
    EXPECT_TRUE(requests.first().contains(QStringLiteral("-passout")));
    const QList<QStringList> rewrites = recordedRuns(QStringLiteral("rsa"));
    ASSERT_EQ(rewrites.size(), 1);
    EXPECT_TRUE(rewrites.first().contains(QStringLiteral("-passin")));
    EXPECT_EQ(filesBelow(QFileInfo(files.first).absolutePath()), (QStringList{gln + ".csr", gln + ".key"}));
}

TEST_F(CryptographyRequestTest, WithoutPassPhraseAndWithTextDump)
{
    const auto files = Cryptography().createCertificateSignatureRequest(subject(), QString(), true);
    expectRequestAndKey(files, QStringLiteral("Unit"));

    const QList<QStringList> requests = recordedRuns(QStringLiteral("req"));
    ASSERT_EQ(requests.size(), 2); // the request and its text dump
    EXPECT_TRUE(requests.first().contains(QStringLiteral("-nodes")));
    EXPECT_FALSE(requests.first().contains(QStringLiteral("-passout")));
    const QString dump = QFileInfo(files.second).absolutePath() + QLatin1Char('/') + gln + QStringLiteral(".txt");
    EXPECT_TRUE(readFile(dump).contains("Certificate Request:"));

    // A second request for the same GLN gets a directory of its own.
    const auto again = Cryptography().createCertificateSignatureRequest(subject(), QString(), false);
    ASSERT_FALSE(again.first.isEmpty());
    EXPECT_NE(QFileInfo(again.first).absolutePath(), QFileInfo(files.first).absolutePath());
    EXPECT_FALSE(readFile(files.first).isEmpty());
}

TEST_F(CryptographyRequestTest, GlnNamingAFileElsewhereRunsNothing)
{
    const QString none;
    for (const QString &badGln : {QStringLiteral("../7601000000000"), QStringLiteral("7601") + QChar(0) + QStringLiteral("x")}) {
        const CertificateSignatureRequest request(QStringLiteral("CH"), none, none, none, none, none, none, none, none,
                                                  none, badGln);
        const auto files = Cryptography().createCertificateSignatureRequest(request, QString(), false);
        EXPECT_TRUE(files.first.isNull());
        EXPECT_TRUE(files.second.isNull());
    }
    EXPECT_TRUE(recordedRuns().isEmpty());
    EXPECT_TRUE(filesBelow(env->homePath()).isEmpty()) << filesBelow(env->homePath()).join(' ').toStdString();
}

TEST_F(CryptographyRequestTest, WithoutConfigurationNothingIsMade)
{
    // The probe, copied where no 3rd-party tree lies, finds no configuration.
    const QString bare = env->path(QStringLiteral("bare"));
    QDir().mkpath(bare);
    const ToolResult result = runProbe({QStringLiteral("request")}, bare);

    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(result.output, QByteArray("|\n")) << result.errors.toStdString();
    EXPECT_TRUE(recordedRuns(QStringLiteral("req")).isEmpty());
    EXPECT_TRUE(filesBelow(env->homePath()).isEmpty()) << filesBelow(env->homePath()).join(' ').toStdString();
}
