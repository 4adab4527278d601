/*
 * Checks which openssl program a QProcess is given, where the request configuration is found, and
 * how request data prints in debug output. The fixture puts a recording wrapper first on PATH
 * before each set-up test, so a lookup on the search path must land there. Because the
 * configuration lookup depends on where the executable lies, it is checked both in this process
 * and through a probe copied into a temporary layout.
 */
#include "opensslfixture.h"

#include <VumoUILib/vumowebservice/certificatesignaturerequest.h>
#include <VumoUILib/vumowebservice/openssl.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString category = QStringLiteral("ch.orlaxe.vumo.vumoui.vumowebservice.openssl");

} // namespace

using OpenSslSetupTest = OpenSslTest;

TEST_F(OpenSslSetupTest, PresetProgramIsKeptAndWorkingDirectorySet)
{
    QProcess process;
    process.setProgram(QStringLiteral("/bin/true"));
    // A different directory is set beforehand, so the last check proves that setupProcess replaces
    // it even when it keeps the program.
    process.setWorkingDirectory(env->path());

    EXPECT_TRUE(OpenSsl::setupProcess(process));
    EXPECT_EQ(process.program(), QStringLiteral("/bin/true"));
    EXPECT_EQ(process.workingDirectory(), QCoreApplication::applicationDirPath());
}

TEST_F(OpenSslSetupTest, ToolOnTheSearchPathIsUsed)
{
    QProcess process;

    EXPECT_TRUE(OpenSsl::setupProcess(process));
    EXPECT_EQ(process.program(), env->path(QStringLiteral("recorder/openssl")));
    EXPECT_EQ(process.workingDirectory(), QCoreApplication::applicationDirPath());
}

TEST_F(OpenSslSetupTest, WithoutAnyToolTheStartFails)
{
    // Replaces the whole search path, including the recorder entry that the fixture added.
    env->setEnv("PATH", QByteArray(""));
    QProcess process;

    EXPECT_FALSE(OpenSsl::setupProcess(process));
    EXPECT_TRUE(process.program().isEmpty());
    // The working directory is set even when no program is found and the call returns false.
    EXPECT_EQ(process.workingDirectory(), QCoreApplication::applicationDirPath());

    process.start();
    EXPECT_FALSE(process.waitForStarted(30000));
    EXPECT_EQ(process.error(), QProcess::FailedToStart);
}

TEST_F(OpenSslSetupTest, ConfigurationOfTheBuildTree)
{
    const QString found = OpenSsl::findCsrConfig();

    EXPECT_TRUE(QFileInfo(found).isAbsolute()) << found.toStdString();
    // Canonical paths are compared so that symbolic links or ".." parts in either spelling do not
    // matter.
    EXPECT_EQ(QFileInfo(found).canonicalFilePath(),
              QFileInfo(QStringLiteral(VUMO_BUILD_ROOT "/3rd-party/openssl/etc/csr.txt")).canonicalFilePath());
    EXPECT_EQ(log->count(QString(), category), 0) << log->dump().toStdString();
}

TEST_F(OpenSslSetupTest, ConfigurationInACopiedLayout)
{
    // Neither beside the tool's root nor in the current directory.
    const QString bare = env->path(QStringLiteral("bare"));
    QDir().mkpath(bare);
    const ToolResult missing = runProbe({QStringLiteral("csr-config")}, bare);
    // Finding nothing still exits with 0; the probe then prints an empty path and a newline.
    ASSERT_EQ(missing.exitCode, 0) << missing.errors.toStdString();
    EXPECT_EQ(missing.output, QByteArray("\n"));
    const QString expectedRoot = env->path(QStringLiteral("prefix/etc/csr.txt"));
    EXPECT_TRUE(missing.errors.contains(QStringLiteral("File \"%1\" does not exist.").arg(expectedRoot).toUtf8()))
        << missing.errors.toStdString();
    EXPECT_TRUE(missing.errors.contains("File \"csr.txt\" does not exist.")) << missing.errors.toStdString();
    // Exactly two messages mean that only the two places named above were tried.
    EXPECT_EQ(missing.errors.count("does not exist."), 2);

    // In the current directory: the tool runs elsewhere, so the path is absolute.
    const QString local = env->writeFile(QStringLiteral("local/csr.txt"), QByteArray("[ req ]\n"));
    const ToolResult found = runProbe({QStringLiteral("csr-config")}, env->path(QStringLiteral("local")));
    EXPECT_EQ(found.output, local.toUtf8() + '\n') << found.errors.toStdString();
}

TEST(CertificateSignatureRequestTest, DebugFormIsTheQuotedFieldsInOrder)
{
    const CertificateSignatureRequest request(
        QStringLiteral("CH"), QStringLiteral("ZH"), QStringLiteral("Zurich"), QStringLiteral("Praxis AG"),
        QStringLiteral("Unit"), QStringLiteral("Street 1"), QStringLiteral("Box 2"), QStringLiteral("8000"),
        QStringLiteral("Dr. A"), QStringLiteral("a@example.test"), QStringLiteral("7601000000000"));
    const CertificateSignatureRequest copy(request);
    QString text;
    // The temporary QDebug ends with this statement, so text is complete before it is compared.
    // Printing the copy also shows that copying keeps the fields.
    QDebug(&text) << copy;
    EXPECT_EQ(text, QStringLiteral("\"CH\" \"ZH\" \"Zurich\" \"Praxis AG\" \"Unit\" \"Street 1\" \"Box 2\" \"8000\" "
                                   "\"Dr. A\" \"a@example.test\" \"7601000000000\" "));

    const QString none;
    QString empty;
    QDebug(&empty) << CertificateSignatureRequest(none, none, none, none, none, none, none, none, none, none, none);
    // Null strings still print as a pair of quotes and a space, so eleven fields give 33
    // characters.
    EXPECT_EQ(empty, QStringLiteral("\"\" ").repeated(11));
}
