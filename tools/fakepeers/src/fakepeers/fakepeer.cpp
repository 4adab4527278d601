#include "fakepeer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace fakepeers {

Answer Answer::json(const QByteArray &body, int status)
{
    Answer answer;
    answer.status = status;
    answer.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8"))};
    answer.body = body;
    return answer;
}

Answer Answer::silent()
{
    Answer answer;
    answer.kind = Silent;
    return answer;
}

QJsonObject Request::toJson() const
{
    QJsonObject headerObject;
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        headerObject.insert(it.key(), it.value());
    QJsonObject object{{QStringLiteral("method"), method},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("query"), query},
                       {QStringLiteral("target"), target},
                       {QStringLiteral("headers"), headerObject},
                       {QStringLiteral("body"), QString::fromUtf8(body)}};
    if (!clientCertificate.isEmpty())
        object.insert(QStringLiteral("clientCertificate"), clientCertificate);
    return object;
}

QString fixtureDirectory()
{
    return QStringLiteral(FAKEPEERS_FIXTURE_DIR);
}

// What the test's thread and the peer's thread share.
struct PeerState
{
    mutable QMutex mutex;
    QHash<QString, FakePeer::Handler> routes;
    QList<Request> requests;
    // Outlives the peer's thread.
    FakePeer *owner = nullptr;

    static QString key(const QString &method, const QString &path) { return method.toUpper() + QLatin1Char(' ') + path; }

    FakePeer::Handler route(const QString &method, const QString &path) const
    {
        const QMutexLocker locker(&mutex);
        return routes.value(key(method, path));
    }

    void record(const Request &request)
    {
        {
            const QMutexLocker locker(&mutex);
            requests.append(request);
        }
        QMetaObject::invokeMethod(owner, "requestReceived", Qt::QueuedConnection);
    }
};

namespace {

QByteArray reason(int status)
{
    static const QHash<int, QByteArray> reasons{
        {200, "OK"},          {201, "Created"},      {202, "Accepted"},     {204, "No Content"},
        {302, "Found"},       {304, "Not Modified"}, {400, "Bad Request"},  {401, "Unauthorized"},
        {403, "Forbidden"},   {404, "Not Found"},    {409, "Conflict"},     {500, "Internal Server Error"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}};
    return reasons.value(status, "Status");
}

Answer plain(int status, const QByteArray &text)
{
    Answer answer;
    answer.status = status;
    answer.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("text/plain"))};
    answer.body = text;
    return answer;
}

// One client connection: reads requests one after the other and writes
// their answers.
class Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, std::shared_ptr<PeerState> shared, QObject *server)
        : QObject(server), m_socket(socket), m_shared(std::move(shared))
    {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

private:
    void read()
    {
        m_buffer += m_socket->readAll();
        while (!m_waiting) {
            const int headerEnd = m_buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            Request request;
            if (requestLine.size() == 3) {
                request.method = QString::fromLatin1(requestLine.at(0));
                const QUrl target(QString::fromLatin1(requestLine.at(1)));
                request.path = target.path();
                request.query = target.query();
                request.target = QString::fromLatin1(requestLine.at(1));
            }
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    request.headers.insert(QString::fromLatin1(lines.at(i).left(colon).trimmed().toLower()),
                                           QString::fromUtf8(lines.at(i).mid(colon + 1).trimmed()));
            }
            if (request.method.isEmpty() || request.headers.contains(QStringLiteral("transfer-encoding"))) {
                m_buffer.clear();
                write(plain(request.method.isEmpty() ? 400 : 501, "Only requests with a Content-Length are served."),
                      true);
                return;
            }
            const int length = request.headers.value(QStringLiteral("content-length")).toInt();
            if (m_buffer.size() < headerEnd + 4 + length)
                return;
            request.body = m_buffer.mid(headerEnd + 4, length);
            m_buffer.remove(0, headerEnd + 4 + length);
            if (auto *tls = qobject_cast<QSslSocket *>(m_socket))
                request.clientCertificate = tls->peerCertificate().subjectInfo(QSslCertificate::CommonName).join(QLatin1Char(','));
            answer(request);
        }
    }

    void answer(const Request &request)
    {
        m_shared->record(request);
        const FakePeer::Handler handler = m_shared->route(request.method, request.path);
        const Answer answer = handler ? handler(request) : plain(404, "No such route.");
        const bool close = request.headers.value(QStringLiteral("connection")).compare(QLatin1String("close"), Qt::CaseInsensitive) == 0;
        switch (answer.kind) {
        case Answer::Silent:
            m_waiting = true;
            return;
        case Answer::Close:
            m_waiting = true;
            m_socket->disconnectFromHost();
            return;
        case Answer::Respond:
            break;
        }
        if (answer.delayMs <= 0) {
            write(answer, close);
            return;
        }
        m_waiting = true;
        QTimer::singleShot(answer.delayMs, this, [this, answer, close] {
            m_waiting = false;
            write(answer, close);
            read();
        });
    }

    void write(const Answer &answer, bool close)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
        for (const auto &header : answer.headers)
            head += header.first + ": " + header.second + "\r\n";
        // No content may follow these.
        const bool bodyless = answer.status == 204 || answer.status == 304;
        if (!bodyless)
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        if (close)
            head += "Connection: close\r\n";
        m_socket->write(head + "\r\n" + (bodyless ? QByteArray() : answer.body));
        if (close)
            m_socket->disconnectFromHost();
    }

    QTcpSocket *m_socket;
    std::shared_ptr<PeerState> m_shared;
    QByteArray m_buffer;
    bool m_waiting = false;
};

} // namespace

// Lives in the peer's thread.
class FakePeer::Server : public QTcpServer
{
public:
    Server(std::shared_ptr<PeerState> shared, const TlsSettings *tls) : m_shared(std::move(shared))
    {
        if (!tls)
            return;
        m_tls = true;
        m_chain = QSslCertificate::fromPath(tls->certificateFile, QSsl::Pem);
        for (const QString &file : tls->intermediateFiles)
            m_chain += QSslCertificate::fromPath(file, QSsl::Pem);
        QFile key(tls->keyFile);
        if (key.open(QIODevice::ReadOnly))
            m_key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
        for (const QString &file : tls->clientAuthorityFiles)
            m_clientAuthorities += QSslCertificate::fromPath(file, QSsl::Pem);
        m_requireClientCertificate = tls->requireClientCertificate;
    }

    QString tlsProblem() const
    {
        if (!m_tls)
            return QString();
        if (m_chain.isEmpty())
            return QStringLiteral("no certificate");
        if (m_key.isNull())
            return QStringLiteral("no RSA key");
        return QString();
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!m_tls) {
            auto *socket = new QTcpSocket;
            socket->setSocketDescriptor(descriptor);
            new Connection(socket, m_shared, this);
            return;
        }
        auto *socket = new QSslSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificateChain(m_chain);
        socket->setPrivateKey(m_key);
        if (!m_clientAuthorities.isEmpty()) {
            QSslConfiguration configuration = socket->sslConfiguration();
            configuration.setCaCertificates(m_clientAuthorities);
            socket->setSslConfiguration(configuration);
            socket->setPeerVerifyMode(m_requireClientCertificate ? QSslSocket::VerifyPeer : QSslSocket::QueryPeer);
        } else {
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        }
        new Connection(socket, m_shared, this);
        socket->startServerEncryption();
    }

private:
    std::shared_ptr<PeerState> m_shared;
    bool m_tls = false;
    QList<QSslCertificate> m_chain;
    QSslKey m_key;
    QList<QSslCertificate> m_clientAuthorities;
    bool m_requireClientCertificate = false;
};

FakePeer::FakePeer() : m_shared(std::make_shared<PeerState>())
{
    m_shared->owner = this;
}

FakePeer::FakePeer(const TlsSettings &tls) : FakePeer()
{
    m_tls = std::make_unique<TlsSettings>(tls);
}

FakePeer::~FakePeer()
{
    stop();
}

bool FakePeer::start(quint16 port, QString *why)
{
    stop();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("fakepeer"));
    m_server = new Server(m_shared, m_tls.get());
    QString problem = m_server->tlsProblem();
    m_server->moveToThread(m_thread);
    // The server and its connections go with the thread's end.
    connect(m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    m_thread->start();
    if (problem.isEmpty()) {
        QMetaObject::invokeMethod(
            m_server,
            [this, port, &problem] {
                if (!m_server->listen(QHostAddress::LocalHost, port))
                    problem = m_server->errorString();
                m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    if (!problem.isEmpty()) {
        if (why)
            *why = problem;
        stop();
        return false;
    }
    return true;
}

void FakePeer::stop()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_server,
        [this] {
            m_server->close();
            // Open connections end with the peer.
            for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>())
                socket->abort();
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_server = nullptr;
    m_port = 0;
}

QString FakePeer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port);
}

bool FakePeer::loadFixture(const QString &name, QString *why)
{
    return loadRoutes(QDir(fixtureDirectory()).filePath(name + QStringLiteral("/routes.json")), why);
}

bool FakePeer::loadRoutes(const QString &file, QString *why)
{
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    QFile routesFile(file);
    if (!routesFile.open(QIODevice::ReadOnly))
        return fail(file + QStringLiteral(": ") + routesFile.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(routesFile.readAll(), &error);
    if (!document.isObject())
        return fail(file + QStringLiteral(": ") + error.errorString());
    const QDir folder = QFileInfo(file).absoluteDir();
    for (const QJsonValue &value : document.object().value(QStringLiteral("routes")).toArray()) {
        const QJsonObject route = value.toObject();
        const QString method = route.value(QStringLiteral("method")).toString();
        const QString path = route.value(QStringLiteral("path")).toString();
        if (method.isEmpty() || !path.startsWith(QLatin1Char('/')))
            return fail(file + QStringLiteral(": a route needs a method and a path"));
        Answer answer;
        answer.status = route.value(QStringLiteral("status")).toInt(200);
        const QJsonObject headers = route.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            answer.headers.append(qMakePair(it.key().toUtf8(), it.value().toString().toUtf8()));
        answer.delayMs = route.value(QStringLiteral("delayMs")).toInt();
        const QString bodyFile = route.value(QStringLiteral("bodyFile")).toString();
        if (bodyFile.isEmpty()) {
            answer.body = route.value(QStringLiteral("body")).toString().toUtf8();
        } else {
            QFile body(folder.filePath(bodyFile));
            if (!body.open(QIODevice::ReadOnly))
                return fail(body.fileName() + QStringLiteral(": ") + body.errorString());
            answer.body = body.readAll();
        }
        setAnswer(method, path, answer);
    }
    return true;
}

void FakePeer::setAnswer(const QString &method, const QString &path, const Answer &answer)
{
    setHandler(method, path, [answer](const Request &) { return answer; });
}

void FakePeer::setHandler(const QString &method, const QString &path, Handler handler)
{
    const QMutexLocker locker(&m_shared->mutex);
    m_shared->routes.insert(PeerState::key(method, path), std::move(handler));
}

void FakePeer::clear()
{
    const QMutexLocker locker(&m_shared->mutex);
    m_shared->routes.clear();
    m_shared->requests.clear();
}

QList<Request> FakePeer::requests() const
{
    const QMutexLocker locker(&m_shared->mutex);
    return m_shared->requests;
}

QList<Request> FakePeer::requests(const QString &method, const QString &path) const
{
    QList<Request> found;
    for (const Request &request : requests()) {
        if (request.method == method && request.path == path)
            found.append(request);
    }
    return found;
}

bool FakePeer::waitForRequests(int count, int timeoutMs)
{
    if (requests().size() >= count)
        return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &FakePeer::requestReceived, &loop, [this, &loop, count] {
        if (requests().size() >= count)
            loop.quit();
    });
    limit.start(timeoutMs);
    loop.exec();
    return requests().size() >= count;
}

} // namespace fakepeers
