/*
 * Puts the process into a private environment and feeds chosen bytes to requests as web answers.
 * initialize() has to run first, because the temporary directory it makes holds the settings and
 * the TLS test files. An AnswerPeer then gives its answer out on two paths: a loopback server
 * whose sockets serve() reads and answers, or a MemoryManager whose replies use no socket.
 * exchange() sets the answer, sends the request and turns the event loop until the request object
 * is gone. A failed setup step, a hang or a broken check ends in std::abort(), which the fuzzer
 * reports with the input at hand.
 */
#include "fuzzsupport.h"

#include "fuzzreach.h"

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

namespace {

// Made by initialize() and deleted at exit; setPath() and testCertificate() dereference it without
// a test, so they may run only in between.
QTemporaryDir *temporaryDirectory = nullptr;
QCoreApplication *application = nullptr;

// Formatting a message runs the code that builds it; printing it would only
// slow the fuzzer down.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// Deleting a QTemporaryDir also removes its files. The cleared pointer makes directory() return an
// empty string afterwards. std::abort() skips exit handlers, so a run that ends there leaves its
// directory on disk.
void removeDirectory()
{
    delete temporaryDirectory;
    temporaryDirectory = nullptr;
}

// With a temporary directory /tmp/vumo-fuzz-Ab12Cd, the relative path home/.config becomes
// /tmp/vumo-fuzz-Ab12Cd/home/.config.
void setPath(const char *variable, const QString &relative)
{
    const QString path = QDir(temporaryDirectory->path()).filePath(relative);
    QDir().mkpath(path);
    qputenv(variable, QFile::encodeName(path));
}

// A reply of the network layer made in memory from the answer: head, then
// (for a status of 400 and above) the error, then the body and the end, each
// from the event loop as a real reply delivers them.
class MemoryReply : public QNetworkReply
{
public:
    // Status and headers are in place when the constructor returns, but no signal has been sent.
    // The queued call lets the caller connect its slots first, and Qt drops it if the reply is
    // deleted earlier. The body is the reply's own copy, so a later setAnswer() does not change
    // it.
    MemoryReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation, const Answer &answer,
                QObject *parent)
        : QNetworkReply(parent), m_body(answer.body)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer.status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QByteArray("Answer"));
        if (!answer.contentType.isEmpty())
            setRawHeader("Content-Type", answer.contentType);
        setRawHeader("Content-Length", QByteArray::number(answer.body.size()));
        open(QIODevice::ReadOnly);
        QMetaObject::invokeMethod(this, [this, status = answer.status] { deliver(status); }, Qt::QueuedConnection);
    }

    // Gives up the unread body and ends the reply with a cancel error. The finished flag is set
    // before the signals go out, so a slot that calls abort() again returns at the first test.
    void abort() override
    {
        if (isFinished())
            return;
        m_body.clear();
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        setFinished(true);
        emit errorOccurred(error());
        emit finished();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_body.size() - m_read + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // With a 10-byte body and 8 bytes already read, a call for 4 gets the last 2. With nothing
        // left, 0 means that the end is not announced yet and -1 that the reply is over.
        const qint64 n = qMin<qint64>(maxSize, m_body.size() - m_read);
        if (n <= 0)
            return isFinished() ? -1 : 0;
        memcpy(data, m_body.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }

private:
    // Called for a status of 400 and above. A status without its own case falls back on its class:
    // 418 gives UnknownContentError, 502 gives UnknownServerError.
    static NetworkError errorFor(int status)
    {
        switch (status) {
        case 401: return AuthenticationRequiredError;
        case 403: return ContentAccessDenied;
        case 404: return ContentNotFoundError;
        case 409: return ContentConflictError;
        case 500: return InternalServerError;
        case 503: return ServiceUnavailableError;
        default: return status < 500 ? UnknownContentError : UnknownServerError;
        }
    }

    void deliver(int status)
    {
        // abort() may have run before this queued call came up; it has already emitted finished(),
        // so nothing may follow.
        if (isFinished())
            return;
        emit metaDataChanged();
        if (status >= 400) {
            setError(errorFor(status), QStringLiteral("Error transferring %1 - server replied: Answer")
                                           .arg(url().toString()));
            emit errorOccurred(error());
        }
        if (isFinished())
            return; // aborted by a receiver
        emit readyRead();
        emit downloadProgress(m_body.size(), m_body.size());
        setFinished(true);
        emit finished();
    }

    QByteArray m_body;
    qint64 m_read = 0;
};

// A test authority and a certificate it issued for 127.0.0.1, made once by
// the openssl tool in the temporary directory. EC keys: a handshake per
// request stays cheap.
struct TestCertificate
{
    QSslCertificate authority;
    QSslCertificate certificate;
    QSslKey key;
};

// Built on the first call and kept for the life of the process, so later connections reuse it. The
// first call blocks while openssl runs.
const TestCertificate &testCertificate()
{
    static const TestCertificate made = [] {
        const QString directory = QDir(temporaryDirectory->path()).filePath(QStringLiteral("tls"));
        QDir().mkpath(directory);
        writeFile(directory + QStringLiteral("/server.ext"),
                  "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n");
        const QList<QStringList> steps = {
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             "authority.key", "-out", "authority.pem", "-days", "2", "-subj", "/CN=Vumo Fuzz Authority", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
            {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "server.key",
             "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
            {"x509", "-req", "-in", "server.csr", "-CA", "authority.pem", "-CAkey", "authority.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
        };
        for (const QStringList &step : steps) {
            QProcess openssl;
            openssl.setWorkingDirectory(directory);
            openssl.setProcessChannelMode(QProcess::MergedChannels);
            openssl.start(QStringLiteral("openssl"), step);
            // False also when the tool cannot be started, so a machine without openssl ends here
            // too.
            if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
                || openssl.exitCode() != 0) {
                std::fprintf(stderr, "openssl %s failed: %s\n", qPrintable(step.join(QLatin1Char(' '))),
                             openssl.readAll().constData());
                std::abort();
            }
        }
        TestCertificate result;
        // value(0) gives a null certificate when the file held none, and the key stays null when
        // its file cannot be opened; the test below catches each case.
        result.authority = QSslCertificate::fromPath(directory + QStringLiteral("/authority.pem")).value(0);
        result.certificate = QSslCertificate::fromPath(directory + QStringLiteral("/server.pem")).value(0);
        QFile key(directory + QStringLiteral("/server.key"));
        if (key.open(QIODevice::ReadOnly))
            result.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
        if (result.authority.isNull() || result.certificate.isNull() || result.key.isNull()) {
            std::fprintf(stderr, "cannot read the test certificate\n");
            std::abort();
        }
        return result;
    }();
    return made;
}

// Each connection a TLS server socket with the test certificate; the
// request is read once the handshake is done, as from a plain socket.
class TlsServer : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const TestCertificate &tls = testCertificate();
        socket->setLocalCertificate(tls.certificate);
        socket->setPrivateKey(tls.key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone); // the client shows no certificate
        // Queued so that nextPendingConnection() in serve() hands it out like a plain socket.
        // Certificate and key have to be set before startServerEncryption() begins the handshake.
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

class MemoryManager : public QNetworkAccessManager
{
public:
    explicit MemoryManager(const Answer &answer) : m_answer(answer) {}

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *) override
    {
        return new MemoryReply(request, operation, m_answer, this);
    }

private:
    // Refers to the peer's own m_answer, so setAnswer() takes effect for the next request made
    // through this manager. The peer has to outlive such requests.
    const Answer &m_answer;
};

} // namespace

// A second call returns at once. The variables are set before the application object exists, as
// code run from there on may read them. QCoreApplication keeps a reference to argc, so the
// caller's argc and argv must stay valid as long as the application.
void initialize(int *argc, char ***argv)
{
    if (application)
        return;
    temporaryDirectory = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vumo-fuzz-XXXXXX"));
    if (!temporaryDirectory->isValid()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        std::abort();
    }
    std::atexit(removeDirectory);
    setPath("HOME", QStringLiteral("home"));
    setPath("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
    setPath("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
    setPath("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
    setPath("XDG_STATE_HOME", QStringLiteral("home/.local/state"));
    setPath("XDG_CONFIG_DIRS", QStringLiteral("etc/xdg"));
    qunsetenv("OX_SETTINGS_INI_FILE");
    // The peer is on this machine; no proxy of the caller's environment.
    for (const char *proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(proxy);
    qputenv("QT_QPA_PLATFORM", "offscreen");

    // An answer reaches the code under test when a request's handler takes
    // it to its reader; one delivered and left unread does not count.
    webservice::request::LocalServiceCall::setReadingObserver(fuzzreach::reached);
    qInstallMessageHandler(dropMessage);
    application = new QCoreApplication(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
    QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
    // setPath() does not affect QSettings objects that already exist, so it has to come before a
    // target opens its settings. Moving the system scope too lets a target write administrator
    // settings inside the temporary directory.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS")));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS")));
}

QString directory()
{
    return temporaryDirectory ? temporaryDirectory->path() : QString();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

AnswerPeer::AnswerPeer(Transport transport)
    : m_transport(transport)
    , m_server(transport == Transport::Https ? std::make_unique<TlsServer>() : std::make_unique<QTcpServer>())
{
    if (transport == Transport::Https) {
        // Trusted where the requests find the system's authorities; only the
        // test authority, as each request's handshake loads them all.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates({testCertificate().authority});
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    // Without a port argument the system picks a free one, so several fuzzing processes can run
    // side by side; baseUrl() reads the number back.
    if (!m_server->listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "cannot listen on the loopback address\n");
        std::abort();
    }
    connect(m_server.get(), &QTcpServer::newConnection, this, &AnswerPeer::serve);
    m_manager = new MemoryManager(m_answer);
    setAnswer(200, "application/json", QByteArray());
}

QString AnswerPeer::baseUrl() const
{
    const QString scheme = m_transport == Transport::Https ? QStringLiteral("https") : QStringLiteral("http");
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port());
}

// Feeds both paths: m_answer serves the in-memory replies, m_head and m_body the sockets. Status
// 404 with a 2-byte body starts the head with HTTP/1.1 404 Answer and gives Content-Length: 2. A
// socket request gets what is set when it is answered, not when it was sent.
void AnswerPeer::setAnswer(int status, const QByteArray &contentType, const QByteArray &body)
{
    m_answer = {status, contentType, body};
    m_head = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\n";
    if (!contentType.isEmpty())
        m_head += "Content-Type: " + contentType + "\r\n";
    m_head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    m_body = body;
}

void AnswerPeer::serve()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_seen.remove(socket); });
        // The request is read up to its head's end and its body's length.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (!m_seen.contains(socket))
                return; // answered
            // A request may arrive in pieces, so its bytes gather here until it is complete. The
            // reference ends with the remove() below and must not be used after it.
            QByteArray &seen = m_seen[socket];
            seen += socket->readAll();
            const int headEnd = seen.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            qint64 length = 0;
            for (const QByteArray &line : seen.left(headEnd).split('\n')) {
                // The header name with its colon is 15 characters long, hence mid(15); trimmed()
                // also takes off the carriage return left by the split. A missing or unreadable
                // length counts as 0.
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // The 4 is the CR LF CR LF that ends the head. A head of 100 bytes with a length of 20
            // is complete at 124 bytes.
            if (seen.size() - headEnd - 4 < length)
                return;
            // A missing entry marks the connection as answered, so bytes that still come in are
            // ignored and the request is counted once.
            m_seen.remove(socket);
            ++m_requests;
            socket->write(m_head);
            socket->write(m_body);
            socket->disconnectFromHost();
        });
        m_seen.insert(socket, QByteArray());
    }
}

void awaitOrAbort(const std::function<bool()> &condition, const char *what)
{
    const QDeadlineTimer deadline(8000);
    // Waits for events rather than spinning, which would take the processor
    // from the network layer's own thread; the timer wakes the wait up.
    QTimer wakeUp;
    wakeUp.start(20);
    for (;;) {
        // processEvents() called outside a running event loop leaves deferred deletions alone.
        // Without this line an object that used deleteLater() would stay, and awaitEnd() would run
        // into the deadline.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (condition())
            break;
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "no end within 8 s: %s\n", what);
            std::abort();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void exchange(AnswerPeer &peer, int status, const QByteArray &contentType, const QByteArray &body,
              const std::function<QObject *()> &send, const char *what)
{
    // Set before the request goes out, as the peer answers with whatever is current. Waiting for
    // the request's end keeps the next setAnswer() from changing this exchange.
    peer.setAnswer(status, contentType, body);
    const QPointer<QObject> request = send();
    awaitEnd(request, what);
}

void settle()
{
    // Work done in one turn can queue more, hence the repeats. Without WaitForMoreEvents a turn
    // returns when nothing is pending.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void check(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

} // namespace fuzzsupport
