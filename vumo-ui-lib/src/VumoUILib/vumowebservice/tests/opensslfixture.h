#pragma once

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Every test runs in its own temporary environment with a recording openssl
// first on the search path: it writes each run's arguments to a log and
// hands over to the real tool. After each test no recorded argument and no
// log line may hold a registered secret, and no argument a "pass:" phrase.
class OpenSslTest : public testsupport::TempDirTest
{
protected:
    struct ToolResult
    {
        int exitCode = -1;
        QByteArray output;
        QByteArray errors;
    };

    // A PKI made by the real tool: a CA and a client certificate it issued.
    struct Identity
    {
        QString caCertificate;
        QString clientKey; // unencrypted PEM
        QString clientCertificate;
    };

    void SetUp() override;
    void TearDown() override;

    // Registers a secret that must never reach an argument or the log.
    QString secret(const QString &value);

    // The arguments of every recorded run, in order; or of the runs of one
    // command ("req", "pkcs12", ...).
    QList<QStringList> recordedRuns(const QString &command = QString()) const;

    // From now on the recording tool fails every "pkcs12 -export": it writes
    // junk to the output file and exits with 1.
    void failExports();

    // The real tool, unrecorded, for fixtures and checks.
    ToolResult tool(const QStringList &arguments, const QByteArray &input = QByteArray()) const;
    QString toolOutput(const QStringList &arguments) const;

    Identity makeIdentity(const QString &name = QStringLiteral("client"));
    // A self-signed certificate (P-256, quick to make).
    QString makeCertificate(const QString &name);
    // Packs an identity with the real tool; extra arguments such as "-legacy".
    QString makeSafeBag(const Identity &identity, const QString &password,
                        const QStringList &extraArguments = QStringList(), const QString &name = QStringLiteral("bag"));

    // A copy of the probe at <prefix>/bin/probe, where no 3rd-party tree lies.
    QString copiedProbe() const;
    ToolResult runProbe(const QStringList &arguments, const QString &workingDirectory) const;

    QByteArray readFile(const QString &path) const;
    // Every file below a directory, relative to it.
    QStringList filesBelow(const QString &directory) const;
    QString dataLocation() const;

    std::unique_ptr<testsupport::LogCapture> log;

private:
    QString m_realTool;
    QString m_recordLog;
    QString m_failFlag;
    QStringList m_secrets;
};
