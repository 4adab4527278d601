/*
 * Sets up a temporary directory where a shell script named openssl stands before the real tool on
 * PATH, appends its arguments to a log and then hands over to the real tool. Tests register
 * passwords through secret(), and TearDown reads the record back to check that none reached a
 * command line or a log message. The helpers that make keys, certificates and bags start the real
 * tool by its full path, so their own runs are not recorded. They depend on SetUp having found
 * that tool.
 */
#include "opensslfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Must match the octal 037 that the recorder script writes after each argument. Arguments with
// spaces therefore stay whole when the log is split.
const char fieldSeparator = '\x1f';

} // namespace

void OpenSslTest::SetUp()
{
    TempDirTest::SetUp();
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));

    // Looked up before PATH changes; afterwards the search would find the recorder, and the script
    // would run itself without end.
    m_realTool = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // A failure here skips the test body, but TearDown still runs. With no secrets registered and
    // no record to read, it does not touch the unset log.
    ASSERT_FALSE(m_realTool.isEmpty()) << "the openssl tool is not installed";
    m_recordLog = env->path(QStringLiteral("recorder/runs.log"));
    // Only the path is set here. The script looks for the file on each run, so a test can switch
    // failures on midway.
    m_failFlag = env->path(QStringLiteral("recorder/fail-exports"));

    // Arguments joined by the unit separator, one run per line.
    const QByteArray script = QByteArray("#!/bin/sh\n"
                                         "line=\n"
                                         "for a in \"$@\"; do line=\"$line$a\037\"; done\n"
                                         "printf '%s\\n' \"$line\" >> '")
        + m_recordLog.toLocal8Bit()
        + "'\n"
          "if [ -e '"
        + m_failFlag.toLocal8Bit()
        + "' ]; then\n"
          "  case \"$line\" in *\"-export\037\"*)\n"
          "    prev=\n"
          "    for a in \"$@\"; do [ \"$prev\" = -out ] && printf junk > \"$a\"; prev=\"$a\"; done\n"
          "    exit 1;;\n"
          "  esac\n"
          "fi\n"
          "exec '"
        + m_realTool.toLocal8Bit() + "' \"$@\"\n";
    // With the flag file present, "pkcs12 -export -out a.p12" writes "junk" to a.p12 and exits
    // with 1, imitating an export that leaves a broken file behind. In other cases exec replaces
    // the shell, so input, output and exit code are those of the real tool.
    const QString recorder = env->writeFile(QStringLiteral("recorder/openssl"), script);
    // Without the execute permission the search on PATH would pass over the script.
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env->setEnv("PATH", env->path(QStringLiteral("recorder")).toLocal8Bit() + ':' + qgetenv("PATH"));

    log = std::make_unique<testsupport::LogCapture>();
}

void OpenSslTest::TearDown()
{
    // The record lies in the temporary directory, so it is read before the base class tears down.
    for (const QStringList &run : recordedRuns()) {
        for (const QString &argument : run) {
            // A "pass:" argument carries the password in plain sight of the process list, so it
            // fails even if the value was never registered.
            EXPECT_FALSE(argument.startsWith(QLatin1String("pass:"))) << run.join(QLatin1Char(' ')).toStdString();
            for (const QString &value : qAsConst(m_secrets))
                EXPECT_FALSE(argument.contains(value)) << run.join(QLatin1Char(' ')).toStdString();
        }
    }
    for (const QString &value : qAsConst(m_secrets))
        EXPECT_FALSE(log->contains(value)) << "a log line holds " << value.toStdString();
    log.reset();
    TempDirTest::TearDown();
}

// Returns the value unchanged so that a password can be registered where it is used. It must not
// be empty: every string contains the empty string, so TearDown would fail on any recorded
// argument.
QString OpenSslTest::secret(const QString &value)
{
    m_secrets << value;
    return value;
}

QList<QStringList> OpenSslTest::recordedRuns(const QString &command) const
{
    QList<QStringList> runs;
    QFile file(m_recordLog);
    // The log first appears with the first recorded run, so a missing file means no runs.
    if (!file.open(QIODevice::ReadOnly))
        return runs;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The final newline leaves an empty piece after the split.
        if (line.isEmpty())
            continue;
        QStringList arguments;
        const QList<QByteArray> fields = line.split(fieldSeparator);
        // Each argument ends with a separator, so the last field is always an extra empty one.
        // "req", "-new" is stored as two terminated fields and splits into three, of which the
        // first two are kept; empty arguments in between survive.
        for (int i = 0; i + 1 < fields.size(); ++i)
            arguments << QString::fromLocal8Bit(fields.at(i));
        if (command.isEmpty() || arguments.value(0) == command)
            runs << arguments;
    }
    return runs;
}

// Affects only exports that go through the recorder; makeSafeBag keeps working because it calls
// the real tool.
void OpenSslTest::failExports()
{
    env->writeFile(QStringLiteral("recorder/fail-exports"), QByteArray());
}

OpenSslTest::ToolResult OpenSslTest::tool(const QStringList &arguments, const QByteArray &input) const
{
    QProcess process;
    process.start(m_realTool, arguments);
    process.write(input);
    // Signals end of input; a command that reads standard input would otherwise wait until the
    // timeout.
    process.closeWriteChannel();
    ToolResult result;
    // A failed start or a run over two minutes returns the result with its initial values.
    if (!process.waitForFinished(120000))
        return result;
    // The exit code means nothing after a crash, so -1 stands for that case.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

QString OpenSslTest::toolOutput(const QStringList &arguments) const
{
    const ToolResult result = tool(arguments);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // The caller carries on after a failure.
    EXPECT_EQ(result.exitCode, 0) << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                                  << result.errors.toStdString();
    return QString::fromUtf8(result.output);
}

// Makes an unencrypted key and a certificate signed by a CA shared by all identities of the test.
// Files are named after the identity, so "ca" would overwrite the CA, and a name also given to
// makeCertificate would overwrite its files.
OpenSslTest::Identity OpenSslTest::makeIdentity(const QString &name)
{
    Identity identity;
    const QString dir = env->path(QStringLiteral("pki"));
    QDir().mkpath(dir);
    const QString caKey = dir + QStringLiteral("/ca.key");
    identity.caCertificate = dir + QStringLiteral("/ca.crt");
    if (!QFile::exists(identity.caCertificate)) {
        toolOutput({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), caKey, QStringLiteral("-out"),
                    identity.caCertificate, QStringLiteral("-subj"), QStringLiteral("/CN=Vumo Test CA"),
                    QStringLiteral("-days"), QStringLiteral("30")});
    }
    identity.clientKey = dir + QStringLiteral("/%1.key").arg(name);
    identity.clientCertificate = dir + QStringLiteral("/%1.crt").arg(name);
    const QString request = dir + QStringLiteral("/%1.csr").arg(name);
    toolOutput({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), identity.clientKey, QStringLiteral("-out"), request, QStringLiteral("-subj"),
                QStringLiteral("/CN=%1").arg(name)});
    toolOutput({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request, QStringLiteral("-CA"),
                identity.caCertificate, QStringLiteral("-CAkey"), caKey, QStringLiteral("-CAcreateserial"),
                QStringLiteral("-out"), identity.clientCertificate, QStringLiteral("-days"), QStringLiteral("10")});
    return identity;
}

// Self-signed with an elliptic curve key, so it is not issued by the CA of makeIdentity.
QString OpenSslTest::makeCertificate(const QString &name)
{
    const QString dir = env->path(QStringLiteral("pki"));
    QDir().mkpath(dir);
    const QString certificate = dir + QStringLiteral("/%1.crt").arg(name);
    toolOutput({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), dir + QStringLiteral("/%1.key").arg(name), QStringLiteral("-out"),
                certificate, QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(name), QStringLiteral("-days"),
                QStringLiteral("30")});
    return certificate;
}

QString OpenSslTest::makeSafeBag(const Identity &identity, const QString &password, const QStringList &extraArguments,
                                 const QString &name)
{
    const QString bag = env->path(QStringLiteral("bags/%1.p12").arg(name));
    QDir().mkpath(env->path(QStringLiteral("bags")));
    // The extra arguments follow "-export" and can choose, for example, the encryption. The
    // "pass:" argument does not trip TearDown because this run bypasses the recorder.
    toolOutput(QStringList{QStringLiteral("pkcs12"), QStringLiteral("-export")} + extraArguments
               + QStringList{QStringLiteral("-in"), identity.clientCertificate, QStringLiteral("-inkey"),
                             identity.clientKey, QStringLiteral("-certfile"), identity.caCertificate,
                             QStringLiteral("-out"), bag, QStringLiteral("-passout"),
                             QStringLiteral("pass:") + password});
    return bag;
}

QString OpenSslTest::copiedProbe() const
{
    const QString probe = env->path(QStringLiteral("prefix/bin/probe"));
    QDir().mkpath(env->path(QStringLiteral("prefix/bin")));
    // QFile::copy does not overwrite, so later calls in a test reuse the first copy. It lies in
    // prefix/bin, which makes "prefix" the root for its lookups.
    if (!QFile::exists(probe))
        QFile::copy(QStringLiteral(VUMO_OPENSSL_PROBE), probe);
    return probe;
}

OpenSslTest::ToolResult OpenSslTest::runProbe(const QStringList &arguments, const QString &workingDirectory) const
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(copiedProbe(), arguments);
    ToolResult result;
    if (!process.waitForFinished(600000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

QByteArray OpenSslTest::readFile(const QString &path) const
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList OpenSslTest::filesBelow(const QString &directory) const
{
    QStringList files;
    // Hidden and system files are included so that leftover temporary files show up too.
    QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(directory).relativeFilePath(it.next());
    // Directory order is not defined, so sorting lets tests compare with a fixed list.
    files.sort();
    return files;
}

QString OpenSslTest::dataLocation() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation);
}
