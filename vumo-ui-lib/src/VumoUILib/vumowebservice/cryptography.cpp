/*
 * Does its key, certificate and hash work by running the openssl command line tool in child
 * processes. The PKCS#12 and request methods configure a ToolRun, start it, wait for it and then
 * ask for its outcome; pass phrases go in through the environment, bulk input through a
 * MemoryInput, and files that replace others through a PendingFile. The hash methods drive a plain
 * QProcess over its standard streams. Refused formats and password lengths are thrown as
 * std::runtime_error, while a failed conversion is logged and, where the method returns something,
 * shown in the return value.
 */
#include "cryptography.h"

#include "openssl.h"

#include <orlaxe/system/device.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <functional>
#include <memory>
#include <stdexcept>

#include <cerrno>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(cryptographyLogging, "ch.orlaxe.vumo.vumoui.cryptography")

namespace {

// Milliseconds, as QProcess expects them. The finish limit also bounds the wait for a process that
// has just been killed.
const int startTimeout = 30000;
const int finishTimeout = 30000;
// Generating a 4096-bit key can take long.
const int requestTimeout = 300000;

// Both bounds are inclusive and count QString's UTF-16 units: 3 is refused, 4 and 1023 pass, 1024
// is refused. The error texts below repeat the numbers and have to follow a change.
const int minimumPasswordLength = 4;
const int maximumPasswordLength = 1023;

const char unknownSafeBagFormat[] = "Unknown safe bag format.";
const char passwordLengthError[] = "Password must be between 4 and 1023 character long.";
const char oldPasswordLengthError[] = "Old password must be between 4 and 1023 character long.";
const char newPasswordLengthError[] = "New password must be between 4 and 1023 character long.";
const char unknownAlgorithm[] = "Unknown algorithm.";
const char unknownHashFormat[] = "Unknown hash format.";

// Pass phrases travel in the child's environment under these names.
const char passInVariable[] = "VUMO_OPENSSL_PASSIN";
const char passOutVariable[] = "VUMO_OPENSSL_PASSOUT";

// "env:NAME" is the tool's syntax for reading a pass phrase from a variable, so the argument list
// shows the variable's name and not its value.
QString passIn() { return QStringLiteral("env:") + QLatin1String(passInVariable); }
QString passOut() { return QStringLiteral("env:") + QLatin1String(passOutVariable); }

bool validPasswordLength(const QString &password)
{
    return password.size() >= minimumPasswordLength && password.size() <= maximumPasswordLength;
}

// Called before any file or process is created, so a refused format leaves nothing behind.
void checkFormat(Cryptography::SafeBagFormat format)
{
    if (format != Cryptography::Pkcs12)
        throw std::runtime_error(unknownSafeBagFormat);
}

// An empty password opens a file that has none.
void checkOpeningPassword(const QString &password)
{
    if (!password.isEmpty() && !validPasswordLength(password))
        throw std::runtime_error(passwordLengthError);
}

QString dataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation);
}

// Paths reach the tool unchanged and resolve against its working directory.
QString toolPath(const QString &path)
{
    // An absolute path comes back as it is; "a.p12" becomes "<application directory>/a.p12". Files
    // that this process opens itself need this, so that it and the tool mean the same file by a
    // relative path.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(path);
}

QString randomPassPhrase()
{
    // 8 words of 4 bytes are 32 random bytes, or 64 hexadecimal digits. That fits the password
    // limits, and plain ASCII reads the same under every encoding on its way to the tool.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
}

// One run of the tool in a process of its own. The argument list never holds
// a secret, so it is logged whole when something goes wrong.
class ToolRun
{
public:
    // Pending holds until a wait has decided: NotStarted and TimedOut come from waits that failed.
    // Ended says only that the process is over, not that it succeeded.
    enum Outcome { Pending, NotStarted, TimedOut, Ended };

    // "-legacy" opens PKCS#12 files under algorithms that the tool keeps in
    // its legacy provider (RC2-40, 3DES).
    explicit ToolRun(QStringList arguments, bool legacy = false)
        : m_arguments(std::move(arguments))
        , m_environment(QProcessEnvironment::systemEnvironment())
    {
        // Index 0 is the tool's command and options must follow it: {"pkcs12", "-in", ...} becomes
        // {"pkcs12", "-legacy", "-in", ...}. The argument list must therefore not be empty.
        if (legacy)
            m_arguments.insert(1, QStringLiteral("-legacy"));
        OpenSsl::setupProcess(m_process);
    }

    // Gives access to channel settings such as redirections, which have to be made before begin().
    QProcess &process() { return m_process; }
    const QStringList &arguments() const { return m_arguments; }

    // Takes effect only before begin(), which hands the environment to the process.
    void setPassIn(const QString &value) { m_environment.insert(QLatin1String(passInVariable), value); }
    void setPassOut(const QString &value) { m_environment.insert(QLatin1String(passOutVariable), value); }

    void begin()
    {
        m_process.setArguments(m_arguments);
        m_process.setProcessEnvironment(m_environment);
        m_process.start(QIODevice::ReadWrite);
    }

    bool waitStarted()
    {
        // On failure the outcome is set here, so that logFailure can tell a tool that never ran
        // from one that ended badly.
        if (m_process.waitForStarted(startTimeout))
            return true;
        m_outcome = NotStarted;
        return false;
    }

    bool waitFinished(int msecs = finishTimeout)
    {
        if (!m_process.waitForFinished(msecs)) {
            // The outcome is recorded before the kill, so the killed process does not later count
            // as ended. The second wait reaps it, so that it no longer writes to files the caller
            // is about to remove.
            m_outcome = TimedOut;
            m_process.kill();
            m_process.waitForFinished(finishTimeout);
            return false;
        }
        m_outcome = Ended;
        // Under merged channels this stays empty, as the errors then arrive in the standard output
        // that readOutput() collects.
        m_errorOutput = m_process.readAllStandardError();
        return true;
    }

    // Starts the run and waits for its end.
    bool run(int msecs = finishTimeout)
    {
        begin();
        // The finish limit starts counting only once the process has started.
        return waitStarted() && waitFinished(msecs);
    }

    bool succeeded() const
    {
        // The exit code means something only after a normal exit; after a crash it must not be
        // taken for a result.
        return m_outcome == Ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    // The tool ended with an error because it lacks an algorithm of the input.
    bool refusedAlgorithm() const
    {
        // The tool's error lines carry the reason between colons, and this looks for that text.
        // With merged channels it can be found only after readOutput() has been called.
        return m_outcome == Ended && !succeeded()
            && (m_errorOutput.contains(":unsupported:") || m_mergedOutput.contains(":unsupported:"));
    }

    // All standard output; with merged channels also the errors.
    QByteArray readOutput()
    {
        // Reading takes the data out of the process: a second call returns only what has arrived
        // since, so callers keep the first result.
        QByteArray output = m_process.readAllStandardOutput();
        if (m_process.processChannelMode() == QProcess::MergedChannels)
            m_mergedOutput += output;
        return output;
    }

    const QByteArray &errorOutput() const { return m_errorOutput; }

    // Says what went wrong, if anything.
    void logFailure(const char *what) const
    {
        // The caller's text is used only for a run that ended with an error; for a failed start or
        // a timeout the outcome itself chooses the message, which is why some callers pass an
        // empty text.
        switch (m_outcome) {
        case NotStarted:
            qCWarning(cryptographyLogging).noquote()
                << "Openssl did not start with arguments" << m_arguments.join(QLatin1Char(' ')) + QLatin1Char('.');
            break;
        case TimedOut:
            qCWarning(cryptographyLogging) << "Openssl crashed with arguments" << m_arguments << ".";
            break;
        case Ended:
            if (!succeeded()) {
                qCWarning(cryptographyLogging).noquote()
                    << what << "Openssl ended with exit code" << m_process.exitCode() << "and arguments"
                    << m_arguments.join(QLatin1Char(' ')) + QLatin1Char(':')
                    << QString::fromLocal8Bit(m_errorOutput).trimmed();
            }
            break;
        case Pending:
            break;
        }
    }

private:
    QStringList m_arguments;
    QProcessEnvironment m_environment;
    QProcess m_process;
    Outcome m_outcome = Pending;
    QByteArray m_errorOutput;
    QByteArray m_mergedOutput;
};

using Setup = std::function<void(ToolRun &)>;

// Runs a pkcs12 command that reads a PKCS#12 file. A file under legacy
// algorithms is refused at first; the run is then repeated once with
// "-legacy", and later runs of the same operation start with it.
std::unique_ptr<ToolRun> runReading(const QStringList &arguments, bool &legacy, const Setup &setup)
{
    // The flag goes in and out. In unpackSafeBag a legacy file has its key run refused once and
    // repeated, and the certificate run then starts with "-legacy" directly: three runs instead of
    // four.
    auto run = std::make_unique<ToolRun>(arguments, legacy);
    setup(*run);
    run->run();
    if (!legacy && run->refusedAlgorithm()) {
        legacy = true;
        // A new ToolRun starts with neither pass phrases nor settings, so the setup is applied to
        // it again; a setup function must therefore bear being called twice.
        run = std::make_unique<ToolRun>(arguments, legacy);
        setup(*run);
        run->run();
    }
    // The run may have failed; callers test succeeded() before they use its output.
    return run;
}

// A file that the tool writes beside its destination and that replaces the
// destination only once the run succeeded: a failed run leaves an earlier
// file as it was (the tool truncates its output before it reads anything).
class PendingFile
{
public:
    explicit PendingFile(const QString &destination)
        : m_destination(toolPath(destination))
    {
        // Created in the destination's own directory, because a rename replaces a file in one step
        // only within a file system.
        QTemporaryFile file(m_destination + QStringLiteral(".XXXXXX"));
        // The file has to outlive this local object: it reserves the name until the tool writes to
        // it, and the destructor of PendingFile takes over the removal.
        file.setAutoRemove(false);
        if (file.open())
            m_path = file.fileName();
        else
            qCWarning(cryptographyLogging) << "Cannot write beside" << m_destination << file.errorString();
    }

    ~PendingFile()
    {
        // After a successful commit the path is empty and nothing is removed. In every other case
        // the unfinished file goes here, so callers can simply return on failure.
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }

    // Two copies would both own the file, and the first one destroyed would remove it under the
    // other.
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    bool commit()
    {
        // std::rename replaces an existing destination, which QFile::rename refuses to do. On
        // failure the path is kept, so the destructor still cleans up.
        if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_destination).constData()) != 0) {
            qCWarning(cryptographyLogging) << "Cannot replace" << m_destination << qt_error_string(errno);
            return false;
        }
        m_path.clear();
        return true;
    }

private:
    QString m_destination;
    QString m_path;
};

// Data for a child's standard input in anonymous memory, never on disk. The
// tool's export reads its input twice, which a pipe cannot give: each open
// of "/dev/stdin" reads this memory from its start.
class MemoryInput
{
public:
    // The close-on-exec flag keeps this descriptor out of the child processes; a child gets the
    // data only as its standard input, opened through path().
    explicit MemoryInput(const QByteArray &data)
        : m_fd(memfd_create("vumo-openssl-input", MFD_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        qint64 written = 0;
        // A write may take only part of the data, so the loop goes on from where the last one
        // stopped, and an interrupted one is repeated. Empty data skips the loop and gives a
        // valid, empty input.
        while (written < data.size()) {
            const ssize_t n = ::write(m_fd, data.constData() + written, size_t(data.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(m_fd);
                // Marks the object invalid and keeps the destructor from closing the same number
                // again, which may by then belong to another file.
                m_fd = -1;
                return;
            }
            written += n;
        }
    }

    ~MemoryInput()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    MemoryInput(const MemoryInput &) = delete;
    MemoryInput &operator=(const MemoryInput &) = delete;

    bool isValid() const { return m_fd >= 0; }
    // Opened by QProcess in this process, so it names this process's descriptor.
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    // Must stay open until the run that reads path() has started; callers therefore declare the
    // MemoryInput before the ToolRun.
    int m_fd;
};

// An answer is one line of the tool's input: a break would end it early and
// shift every later answer.
QByteArray answerLine(QString answer)
{
    // Each break becomes one space: "A\r\nB" is sent as "A  B" and one line end. An empty answer
    // is still sent as a line of its own, so the later answers keep their places.
    answer.replace(QLatin1Char('\r'), QLatin1Char(' '));
    answer.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return answer.toLatin1() + '\n';
}

// Runs the tool with one digest command over the input; the digest follows
// the label "<name>(stdin)= ".
QString digest(const QString &command, const QByteArray &input)
{
    QProcess process;
    OpenSsl::setupProcess(process);
    process.setArguments({command});
    process.start(QIODevice::ReadWrite);
    process.waitForStarted(startTimeout);
    process.write(input);
    // The tool computes the digest at the end of its input; without closing the channel it would
    // go on waiting for more.
    process.closeWriteChannel();
    process.waitForFinished(finishTimeout);

    const QString line = QString::fromUtf8(process.readLine());
    // Only the text behind the first "= " counts, so the algorithm's name in the label may vary:
    // "X(stdin)= ab12" gives "ab12". Without a label the result is an empty string.
    const int label = line.indexOf(QLatin1String("= "));
    if (label < 0)
        return QString();
    return line.mid(label + 2).trimmed();
}

} // namespace

// Generates the key and the request with the req command and then rewrites the key with the rsa
// command. Gives the key's path first and the request's second, or two empty strings after a
// failure, with the directory removed again. On success the files and their directory belong to
// the caller, who has to delete them.
QPair<QString, QString> Cryptography::createCertificateSignatureRequest(const CertificateSignatureRequest &subject,
                                                                        const QString &passPhrase, bool textDump)
{
    qCDebug(cryptographyLogging) << "createCertificateSignatureRequest()";
    const QPair<QString, QString> none;

    // The GLN names the files; it must not name one elsewhere.
    if (subject.gln().contains(QLatin1Char('/')) || subject.gln().contains(QChar(0))) {
        qCWarning(cryptographyLogging) << "The GLN cannot name a file:" << subject.gln();
        return none;
    }

    const QString config = OpenSsl::findCsrConfig();
    if (config.isEmpty()) {
        // Without our configuration the tool would ask other questions.
        qCWarning(cryptographyLogging) << "Cannot create a certificate signature request without its configuration.";
        return none;
    }

    // A directory of its own per request, readable by the user alone: the key
    // lies in it unencrypted, and two requests never share files.
    QDir().mkpath(dataLocation());
    // Removes itself with its contents on each early return below; only the last step before the
    // successful return turns that off.
    QTemporaryDir directory(QDir(dataLocation()).filePath(QStringLiteral("csr-XXXXXX")));
    if (!directory.isValid()
        || !QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCWarning(cryptographyLogging) << "Cannot create a private directory in" << dataLocation();
        return none;
    }
    const QString requestPath = directory.filePath(QStringLiteral("%1.csr").arg(subject.gln()));
    const QString keyPath = directory.filePath(QStringLiteral("%1.key").arg(subject.gln()));

    // The tool asks its questions in the order of its configuration file and takes one line for
    // each, so this order and that file belong together. The GLN is sent twice for that reason.
    // The device key goes in only as a hash, whose salt is drawn anew for each request.
    const QStringList answers = {
        subject.country(),
        subject.state(),
        subject.city(),
        subject.organization(),
        subject.organizationUnit(),
        subject.streetAddress1(),
        subject.streetAddress2(),
        subject.postCode(),
        subject.commonName(),
        subject.email(),
        subject.gln(),
        subject.gln(),
        hash(orlaxe::system::Device::getKey(), Sha512),
        orlaxe::system::Device::getOperatingSystem(),
    };

    // Without a pass phrase "-nodes" makes the tool write the key unencrypted; otherwise it would
    // ask for one. With a pass phrase the key is encrypted until the rsa run below.
    QStringList arguments{QStringLiteral("req")};
    if (passPhrase.isEmpty())
        arguments << QStringLiteral("-nodes");
    arguments << QStringLiteral("-new") << QStringLiteral("-newkey") << QStringLiteral("rsa:4096")
              << QStringLiteral("-sha512") << QStringLiteral("-out") << requestPath << QStringLiteral("-keyout")
              << keyPath;
    if (!passPhrase.isEmpty())
        arguments << QStringLiteral("-passout") << passOut();
    arguments << QStringLiteral("-config") << config;

    ToolRun request(arguments);
    // Harmless for an empty pass phrase: the arguments then do not mention the variable.
    request.setPassOut(passPhrase);
    request.begin();
    if (!request.waitStarted()) {
        request.logFailure("");
        return none;
    }

    qCDebug(cryptographyLogging) << "Creating CSR with given informations.";
    qCDebug(cryptographyLogging) << subject;

    for (const QString &answer : answers)
        request.process().write(answerLine(answer));
    // Ends the input after the last answer, so that a question too many meets the end of input and
    // does not wait for a line.
    request.process().closeWriteChannel();

    // Uses the long limit, because the key is generated within this run.
    if (!request.waitFinished(requestTimeout)) {
        qCWarning(cryptographyLogging) << "Failed to create certificate signature request.";
        qCDebug(cryptographyLogging) << request.process().workingDirectory();
        qCDebug(cryptographyLogging) << request.arguments().join(QLatin1Char(' '));
        qCDebug(cryptographyLogging) << answers;
        qCDebug(cryptographyLogging) << request.process().readAllStandardOutput();
        return none;
    }
    qCDebug(cryptographyLogging) << request.process().readAllStandardOutput() << request.errorOutput();
    if (!request.succeeded()) {
        request.logFailure("Failed to create certificate signature request.");
        return none;
    }
    // QFileInfo gives size 0 for a missing file as well, so this covers both a file that was never
    // written and an empty one.
    if (QFileInfo(requestPath).size() == 0 || QFileInfo(keyPath).size() == 0) {
        qCWarning(cryptographyLogging) << "Failed to create certificate signature request: the tool wrote no"
                                       << "key or request.";
        return none;
    }

    // Written back without a cipher: the caller reads the key unencrypted.
    QStringList rewriteArguments{QStringLiteral("rsa"), QStringLiteral("-in"), keyPath, QStringLiteral("-out"), keyPath};
    if (!passPhrase.isEmpty())
        rewriteArguments << QStringLiteral("-passin") << passIn() << QStringLiteral("-passout") << passOut();
    // Input and output are the same path, so the encrypted key is replaced in place and the path
    // returned below stays right. No cipher option is given, which is what makes the rsa command
    // write plain PEM.
    ToolRun rewrite(rewriteArguments);
    rewrite.setPassIn(passPhrase);
    rewrite.setPassOut(passPhrase);
    rewrite.run();
    qCDebug(cryptographyLogging) << rewrite.process().readAllStandardOutput() << rewrite.errorOutput();
    if (!rewrite.succeeded()) {
        rewrite.logFailure("Failed to write the key of the certificate signature request.");
        return none;
    }

    // The dump is an extra for reading: its failure is only logged and does not spoil the request.
    if (textDump) {
        ToolRun dump({QStringLiteral("req"), QStringLiteral("-in"), requestPath, QStringLiteral("-out"),
                      directory.filePath(QStringLiteral("%1.txt").arg(subject.gln())), QStringLiteral("-text")});
        dump.run();
        qCDebug(cryptographyLogging) << dump.process().readAllStandardOutput() << dump.errorOutput();
    }

    // From here on the directory survives this function. It must come after the last step that can
    // fail, or a failure would leave the key on disk.
    directory.setAutoRemove(false);
    return qMakePair(keyPath, requestPath);
}

// Packs key, certificate and authorities into one PKCS#12 file. Nothing is returned: a failed run
// is only logged and leaves safeBagPath as it was, so a caller that needs certainty has to look at
// the file itself.
void Cryptography::createSafeBag(const QString &safeBagPath, const QString &keyPath, const QString &certificatePath,
                                 const QStringList &authorityCertificatePaths, const QString &keyPassword,
                                 const QString &safeBagPassword, SafeBagFormat format, const QString &directory)
{
    Q_UNUSED(directory)
    checkFormat(format);
    if (!validPasswordLength(keyPassword))
        throw std::runtime_error(passwordLengthError);

    PendingFile output(safeBagPath);
    if (!output.isValid())
        return;

    QStringList arguments{QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-out"), output.path(),
                          QStringLiteral("-inkey"), keyPath, QStringLiteral("-passin"), passIn(),
                          QStringLiteral("-passout"), passOut(), QStringLiteral("-in"), certificatePath};

    // The tool keeps only the last "-certfile": the authorities go as one
    // input, in list order.
    QByteArray authorities;
    // One unreadable authority stops the packing, so no safe bag is written with an incomplete
    // chain. The paths go through toolPath because this process reads the files and not the tool.
    for (const QString &authority : authorityCertificatePaths) {
        QFile file(toolPath(authority));
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(cryptographyLogging) << "Could not create the safe bag: cannot read" << authority;
            return;
        }
        // The added line end keeps the end marker of one certificate and the begin marker of the
        // next on separate lines when a file lacks its final break.
        authorities += file.readAll() + '\n';
    }
    const MemoryInput authorityInput(authorities);
    if (!authorityInput.isValid()) {
        qCWarning(cryptographyLogging) << "Could not create the safe bag:" << qt_error_string(errno);
        return;
    }
    // Without authorities the option is left out, and standard input is not redirected either.
    if (!authorityCertificatePaths.isEmpty())
        arguments << QStringLiteral("-certfile") << QStringLiteral("/dev/stdin");

    ToolRun run(arguments);
    run.setPassIn(keyPassword);
    run.setPassOut(safeBagPassword);
    if (!authorityCertificatePaths.isEmpty())
        run.process().setStandardInputFile(authorityInput.path());
    run.run();
    if (!run.succeeded()) {
        run.logFailure("Could not create the safe bag.");
        return;
    }
    output.commit();
}

// Writes the key and the client certificate to two files and returns their paths, or two empty
// strings after a failure. The key file is encrypted under keyPassPhrase, while password only
// opens the safe bag.
QPair<QString, QString> Cryptography::unpackSafeBag(const QString &safeBagPath, const QString &keyPath,
                                                    const QString &certificatePath, const QString &password,
                                                    const QString &keyPassPhrase, SafeBagFormat format)
{
    qDebug() << "Data location:" << dataLocation();
    checkFormat(format);
    checkOpeningPassword(password);
    const QPair<QString, QString> none;

    // Both files are pending until both runs have succeeded, so a certificate run that fails
    // leaves the earlier key in place too and the pair stays matched.
    PendingFile key(keyPath);
    PendingFile certificate(certificatePath);
    if (!key.isValid() || !certificate.isValid())
        return none;

    bool legacy = false;
    auto keyRun = runReading({QStringLiteral("pkcs12"), QStringLiteral("-in"), safeBagPath, QStringLiteral("-nocerts"),
                              QStringLiteral("-out"), key.path(), QStringLiteral("-passin"), passIn(),
                              QStringLiteral("-passout"), passOut()},
                             legacy, [&](ToolRun &run) {
                                 qDebug() << "Openssl:" << run.process().program();
                                 run.setPassIn(password);
                                 run.setPassOut(keyPassPhrase);
                             });
    if (!keyRun->succeeded()) {
        keyRun->logFailure("Could not unpack the key of the safe bag.");
        return none;
    }

    // "-clcerts" with "-nokeys" selects the certificate that belongs to the key and leaves the
    // authorities out. The legacy flag carries over from the key run.
    auto certificateRun = runReading({QStringLiteral("pkcs12"), QStringLiteral("-in"), safeBagPath,
                                      QStringLiteral("-clcerts"), QStringLiteral("-nokeys"), QStringLiteral("-out"),
                                      certificate.path(), QStringLiteral("-passin"), passIn()},
                                     legacy, [&](ToolRun &run) { run.setPassIn(password); });
    if (!certificateRun->succeeded()) {
        certificateRun->logFailure("Could not unpack the certificate of the safe bag.");
        return none;
    }

    if (!key.commit() || !certificate.commit())
        return none;
    return qMakePair(keyPath, certificatePath);
}

// Reads the contents into Qt objects without writing files. True means that the runs of the tool
// succeeded, not that each object was filled: contents that do not parse are logged, the key is
// then null, and the certificate and the list keep what the caller had in them. Callers therefore
// check for null themselves.
bool Cryptography::unpackSafeBag(const QString &safeBagPath, QSslKey *key, QSslCertificate *certificate,
                                 QList<QSslCertificate> *authorityCertificates, const QString &password,
                                 const QString &keyPassPhrase, SafeBagFormat format)
{
    qDebug() << "Data location:" << dataLocation();
    checkFormat(format);
    checkOpeningPassword(password);

    // The key goes from the safe bag through the rsa command, which writes it
    // without a cipher, to this process; it never reaches a file.
    bool legacy = false;
    QByteArray keyData;
    // Runs at most twice: a refusal sets legacy, and with legacy set the refusal branch cannot be
    // taken again.
    for (;;) {
        ToolRun extract({QStringLiteral("pkcs12"), QStringLiteral("-in"), safeBagPath, QStringLiteral("-nocerts"),
                         QStringLiteral("-passin"), passIn(), QStringLiteral("-passout"), passOut()},
                        legacy);
        extract.setPassIn(password);
        extract.setPassOut(keyPassPhrase);
        qDebug() << "Openssl:" << extract.process().program();
        ToolRun convert({QStringLiteral("rsa"), QStringLiteral("-passin"), passIn(), QStringLiteral("-passout"),
                         passOut()});
        convert.setPassIn(keyPassPhrase);
        convert.setPassOut(keyPassPhrase);
        // Connects the output of one process to the input of the other; it has to be set before
        // either of them starts.
        extract.process().setStandardOutputProcess(&convert.process());

        // Both are started before the first wait, so that the second is there to empty the pipe
        // while the first fills it.
        extract.begin();
        convert.begin();
        if (!extract.waitStarted() || !extract.waitFinished()) {
            extract.logFailure("");
            return false;
        }
        if (!convert.waitStarted() || !convert.waitFinished()) {
            convert.logFailure("");
            return false;
        }
        // Tested before the result of the rsa command, which fails as well when it gets no key;
        // otherwise the refusal would be reported as an unreadable key.
        if (!legacy && extract.refusedAlgorithm()) {
            legacy = true;
            continue;
        }
        // The first process is judged first for the same reason: its failure is the cause and the
        // other one's the consequence.
        if (!extract.succeeded()) {
            extract.logFailure("Could not unpack the key of the safe bag.");
            return false;
        }
        if (!convert.succeeded()) {
            convert.logFailure("Could not read the key of the safe bag.");
            return false;
        }
        keyData = convert.process().readAllStandardOutput();
        break;
    }

    *key = QSslKey(keyData, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, keyPassPhrase.toLatin1());
    if (key->isNull())
        qCWarning(cryptographyLogging) << "Could not import private key data after unpacking." << keyData.size()
                                       << "bytes read.";
    else
        qCInfo(cryptographyLogging) << "Successfully imported private key.";

    auto certificateRun = runReading({QStringLiteral("pkcs12"), QStringLiteral("-in"), safeBagPath,
                                      QStringLiteral("-clcerts"), QStringLiteral("-nokeys"), QStringLiteral("-passin"),
                                      passIn()},
                                     legacy, [&](ToolRun &run) { run.setPassIn(password); });
    if (!certificateRun->succeeded()) {
        certificateRun->logFailure("Could not unpack the certificate of the safe bag.");
        return false;
    }
    // No "-out" is given, so the certificate comes on standard output. The tool prints attribute
    // lines around it, which the PEM reader skips.
    const QList<QSslCertificate> own = QSslCertificate::fromData(certificateRun->readOutput(), QSsl::Pem);
    if (own.isEmpty()) {
        qCWarning(cryptographyLogging) << "Could not import certificate data after unpack.";
    } else {
        *certificate = own.first();
        qCInfo(cryptographyLogging) << "Successfully imported certificate.";
    }

    // "-cacerts" is the counterpart of "-clcerts": it gives the certificates that do not belong to
    // the key.
    auto authorityRun = runReading({QStringLiteral("pkcs12"), QStringLiteral("-in"), safeBagPath,
                                    QStringLiteral("-cacerts"), QStringLiteral("-nokeys"), QStringLiteral("-passin"),
                                    passIn()},
                                   legacy, [&](ToolRun &run) { run.setPassIn(password); });
    if (!authorityRun->succeeded()) {
        authorityRun->logFailure("Could not unpack the authority certificates of the safe bag.");
        return false;
    }
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(authorityRun->readOutput(), QSsl::Pem);
    // A safe bag without authorities ends here too; that is logged, but the call still succeeds.
    if (authorities.isEmpty()) {
        qCWarning(cryptographyLogging) << "Could not import ca certificates data after unpack.";
    } else {
        *authorityCertificates = authorities;
        qCInfo(cryptographyLogging) << "Successfully imported ca certificates.";
    }
    return true;
}

// Unpacks the file under the old password, packs it again under the new one beside the original
// and replaces the original last. A false return leaves the file as it was.
bool Cryptography::changeSafeBagPassword(const QString &path, const QString &oldPassword, const QString &newPassword)
{
    if (!validPasswordLength(oldPassword))
        throw std::runtime_error(oldPasswordLengthError);
    // Comes before the check of the new password's length, so a wrong old password gives false
    // even when the new one is too short; only with the right old password does a new one of 3
    // characters throw.
    if (!checkSafeBagPassword(path, oldPassword))
        return false;
    if (!validPasswordLength(newPassword))
        throw std::runtime_error(newPasswordLengthError);

    qCDebug(cryptographyLogging) << "Change password of " << path;

    // The contents pass through this process, the key encrypted under a pass
    // phrase that lives only for this call.
    const QString transferPassPhrase = randomPassPhrase();
    bool legacy = false;
    // With neither "-nocerts" nor "-nokeys" the output holds the key and all certificates in one
    // PEM text, which the export below can read as a whole.
    auto unpack = runReading({QStringLiteral("pkcs12"), QStringLiteral("-in"), path, QStringLiteral("-passin"),
                              passIn(), QStringLiteral("-passout"), passOut()},
                             legacy, [&](ToolRun &run) {
                                 run.setPassIn(oldPassword);
                                 run.setPassOut(transferPassPhrase);
                             });
    if (!unpack->succeeded()) {
        unpack->logFailure("Could not open the safe bag.");
        return false;
    }
    const MemoryInput contents(unpack->readOutput());
    if (!contents.isValid()) {
        qCWarning(cryptographyLogging) << "Cannot hold the safe bag's contents:" << qt_error_string(errno);
        return false;
    }

    PendingFile output(path);
    if (!output.isValid())
        return false;
    ToolRun pack({QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-in"), QStringLiteral("/dev/stdin"),
                  QStringLiteral("-out"), output.path(), QStringLiteral("-passin"), passIn(), QStringLiteral("-passout"),
                  passOut()});
    // The pass phrase that protected the key on its way out opens it here; the new password
    // protects only the finished file.
    pack.setPassIn(transferPassPhrase);
    pack.setPassOut(newPassword);
    pack.process().setStandardInputFile(contents.path());
    pack.run();
    if (!pack.succeeded()) {
        pack.logFailure("Could not pack the safe bag.");
        return false;
    }
    // The new file is opened once as a test while the original still exists. If that fails, the
    // pending file is dropped and the old password stays valid.
    if (!checkSafeBagPassword(output.path(), newPassword)) {
        qCWarning(cryptographyLogging) << "The re-packed safe bag does not open with the new password.";
        return false;
    }
    if (!output.commit())
        return false;

    qCDebug(cryptographyLogging) << "Password successfully changed.";
    return true;
}

// Returns false for a password that does not open the file, and throws when its length is refused
// or the tool does not start or end in time, so that "could not check" is not taken for "wrong
// password".
bool Cryptography::checkSafeBagPassword(const QString &path, const QString &password)
{
    checkOpeningPassword(password);

    // The tool prints no verdict: its exit code tells a wrong password (1)
    // from a right one (0).
    for (bool legacy : {false, true}) {
        ToolRun run({QStringLiteral("pkcs12"), QStringLiteral("-info"), QStringLiteral("-noout"), QStringLiteral("-in"),
                     path, QStringLiteral("-passin"), passIn()},
                    legacy);
        run.setPassIn(password);
        // The refusal text comes on the error channel; merged, it arrives together with the rest
        // through readOutput().
        run.process().setProcessChannelMode(QProcess::MergedChannels);
        run.begin();
        if (!run.waitStarted())
            throw std::runtime_error("Openssl could not be started.");
        if (!run.waitFinished())
            throw std::runtime_error("Openssl crashed.");
        // The output itself is not used, but this call stores it for refusedAlgorithm(), which
        // would otherwise find nothing to search.
        run.readOutput();
        if (run.succeeded())
            return true;
        // Only a refused algorithm leads to the second round with "-legacy"; any other error is
        // final.
        if (!run.refusedAlgorithm())
            return false;
    }
    // Reached when the legacy run was refused as well.
    return false;
}

// The length counts random bytes for the tool and then characters for the cut: 32 bytes give 44
// base64 characters, of which the first 32 are kept. Only the first output line is read, and the
// tool breaks base64 after 64 characters, so longer strings are not to be had.
QString Cryptography::createRandomString(unsigned int length)
{
    QProcess process;
    OpenSsl::setupProcess(process);
    process.setArguments({QStringLiteral("rand"), QStringLiteral("-base64"), QString::number(length)});
    process.start(QIODevice::ReadWrite);
    process.waitForFinished(finishTimeout);
    return QString::fromUtf8(process.readLine()).trimmed().left(int(length));
}

// Builds "$<id>$<salt>$<digest>", or "$<id>$<digest>" without a salt. The ids 1, 5 and 6 are read
// back by verifyHash, so both switches have to change together.
QString Cryptography::hash(QString text, const QString &salt, Algorithm algorithm)
{
    QString result = QStringLiteral("$");
    QString command;
    switch (algorithm) {
    case Md5:
        command = QStringLiteral("md5");
        result += QStringLiteral("1$");
        break;
    case Sha256:
        command = QStringLiteral("sha256");
        result += QStringLiteral("5$");
        break;
    case Sha512:
        command = QStringLiteral("sha512");
        result += QStringLiteral("6$");
        break;
    default:
        throw std::runtime_error(unknownAlgorithm);
    }
    // The salt is appended to the text before the digest: "ab" with salt "cd" under Sha256 digests
    // "abcd" and gives "$5$cd$" and the digest. A salt must not contain "$", or verifyHash would
    // split it.
    if (!salt.isEmpty()) {
        text += salt;
        result += salt + QLatin1Char('$');
    }
    return result + digest(command, text.toUtf8());
}

QString Cryptography::hash(const QString &text, Algorithm algorithm)
{
    // Base64 has no "$", so this salt keeps the stored form readable. Two calls with the same text
    // give different results; compare with verifyHash and not with a second hash.
    return hash(text, createRandomString(32), algorithm);
}

bool Cryptography::verifyHash(const QString &text, const QString &storedHash)
{
    // Dropping the leading "$" avoids an empty first part: "$6$cd$ff" becomes "6", "cd" and "ff".
    // A first part that is not a number converts to 0 and ends in the default branch.
    const QStringList parts = storedHash.mid(1).split(QLatin1Char('$'));
    Algorithm algorithm;
    switch (parts.first().toInt()) {
    case 1:
        algorithm = Md5;
        break;
    case 5:
        algorithm = Sha256;
        break;
    case 6:
        algorithm = Sha512;
        break;
    default:
        throw std::runtime_error(unknownAlgorithm);
    }

    QString recomputed;
    // Two parts are an id and a digest without salt; three have the salt in the middle.
    if (parts.size() == 2)
        recomputed = hash(text, QString(), algorithm);
    else if (parts.size() == 3)
        recomputed = hash(text, parts.at(1), algorithm);
    else
        throw std::runtime_error(unknownHashFormat);
    // Compares the whole string, so id and salt must agree along with the digest.
    return recomputed == storedHash;
}
