#include "http/httpserver.h"

#include "sendsatonce.h"

#include <testsupport/curl.h>
#include <testsupport/logcapture.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using http::server::Request;
using http::server::Response;
using RequestPtr = QSharedPointer<Request>;
using ResponsePtr = QSharedPointer<Response>;
using testsupport::curlRequest;

namespace {

// Turns the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Answers every request once it is complete with what the server saw.
void echo(const RequestPtr &request, const ResponsePtr &response)
{
    request->storeBody();
    // The request owns this connection, so the handler must not own the request.
    Request *raw = request.data();
    QObject::connect(raw, &Request::end, raw, [request = raw, response] {
        response->setHeader(QStringLiteral("Content-Type"), QStringLiteral("text/plain"));
        response->setHeader(QStringLiteral("X-Method"), QString::number(request->method()));
        response->setHeader(QStringLiteral("X-Url"), request->url().toString());
        response->setHeader(QStringLiteral("X-Test"), request->header(QStringLiteral("x-TEST")));
        response->writeHead(200);
        response->end(request->body());
    });
}

class HttpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<http::HttpServer>();
        QObject::connect(server.get(), &http::HttpServer::newRequest, server.get(),
                         [this](RequestPtr request, ResponsePtr response) {
                             ++requests;
                             handler(request, response);
                         });
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0)) << server->serverErrorString().toStdString();
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server->serverPort()).arg(path);
    }

    std::unique_ptr<http::HttpServer> server;
    std::function<void(RequestPtr, ResponsePtr)> handler = echo;
    int requests = 0;
};

// Raw bytes over one connection, for what curl will not send.
class RawClient
{
public:
    explicit RawClient(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // Collects what arrives until the text appears or the server closes.
    QByteArray readUntil(const QByteArray &text, int timeoutMs = 10000)
    {
        waitFor([&] {
            received += socket.readAll();
            return received.contains(text) || socket.state() == QAbstractSocket::UnconnectedState;
        }, timeoutMs);
        received += socket.readAll();
        return received;
    }
    bool waitForClose(int timeoutMs = 10000)
    {
        return waitFor([&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, timeoutMs);
    }

    QTcpSocket socket;
    QByteArray received;
};

} // namespace

TEST_F(HttpServerTest, AnswersEachMethodWithUrlHeadersAndBody)
{
    struct Case
    {
        QStringList curlArguments;
        int method;
        QByteArray body;
    };
    const QList<Case> cases = {
        {{"-H", "X-Empty;", "-H", "X-Test: hello", url("/vumo/card/?x=1&y=%C3%A4")}, Request::HTTP_GET, ""},
        {{"--data-binary", "payload\r\nline two", url("/context/")}, Request::HTTP_POST, "payload\r\nline two"},
        {{"-X", "PUT", "--data-binary", "{}", url("/context/abc")}, Request::HTTP_PUT, "{}"},
        {{"-X", "DELETE", url("/context/abc")}, Request::HTTP_DELETE, ""},
        {{"-X", "OPTIONS", url("/context/abc")}, Request::HTTP_OPTIONS, ""},
        {{"-I", url("/head")}, Request::HTTP_HEAD, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.curlArguments.join(' ').toStdString());
        const auto reply = curlRequest(c.curlArguments);
        ASSERT_EQ(reply.status, 200) << reply.output.standardError.toStdString();
        EXPECT_EQ(reply.header("X-Method"), QByteArray::number(c.method));
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.header("Content-Length"), QByteArray::number(c.method == Request::HTTP_HEAD ? 0 : c.body.size()));
    }
    const auto first = curlRequest({"-H", "X-Empty;", "-H", "X-Test: hello", url("/vumo/card/?x=1&y=%C3%A4")});
    EXPECT_EQ(first.header("X-Url"), QByteArray("/vumo/card/?x=1&y=ä"));
    EXPECT_EQ(first.header("X-Test"), QByteArray("hello"));
}

TEST_F(HttpServerTest, SendsAnswersWithoutWaitingForTheClientsAcknowledgement)
{
    bool atOnce = false;
    handler = [&](RequestPtr, ResponsePtr response) {
        atOnce = socketsSendAtOnce(*server);
        response->end("ok");
    };
    RawClient client(server->serverPort());
    client.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(client.readUntil("ok").endsWith("ok"));
    EXPECT_TRUE(atOnce);
}

TEST_F(HttpServerTest, KeepsOneConnectionForSeveralRequests)
{
    const auto output = testsupport::runCurl(
        {"-sS", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{http_code} %{num_connects}\\n", url("/a"), url("/b")});
    EXPECT_EQ(output.standardOutput, QByteArray("200 1\n200 0\n")) << output.standardError.toStdString();
    EXPECT_EQ(requests, 2);
}

TEST_F(HttpServerTest, AnswersPipelinedRequestsInArrivalOrder)
{
    // The first answer comes late; the second request must wait behind it.
    QList<ResponsePtr> held;
    QStringList seen;
    handler = [&](RequestPtr request, ResponsePtr response) {
        seen << request->url().path();
        if (request->url().path() == "/slow")
            QTimer::singleShot(100, server.get(), [response] { response->end("slow"); });
        else
            response->end("fast");
    };
    RawClient client(server->serverPort());
    client.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\nPOST /fast HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
    const QByteArray wire = client.readUntil("fast");
    EXPECT_EQ(seen, QStringList({"/slow", "/fast"}));
    ASSERT_GT(wire.indexOf("fast"), 0) << wire.toStdString();
    EXPECT_LT(wire.indexOf("slow"), wire.indexOf("fast"));
    EXPECT_EQ(wire.count("HTTP/1.1 200 OK"), 2);
}

TEST_F(HttpServerTest, ReadsPastTheBodyOfARequestAnsweredEarly)
{
    // A filter may refuse a request before its body arrives; the body must
    // still be consumed as body, not taken for the next request.
    QStringList seen;
    handler = [&](RequestPtr request, ResponsePtr response) {
        seen << request->url().path();
        if (request->url().path() == "/refused") {
            response->writeHead(401);
            response->end("Unauthorised.");
        } else {
            echo(request, response);
        }
    };
    RawClient client(server->serverPort());
    client.send("POST /refused HTTP/1.1\r\nHost: x\r\nContent-Length: 32\r\n\r\n");
    client.readUntil("Unauthorised.");
    client.send("GET /smuggled HTTP/1.1\r\nA: b\r\n\r\nGET /next HTTP/1.1\r\nHost: x\r\n\r\n");
    const QByteArray wire = client.readUntil("HTTP/1.1 200");
    EXPECT_EQ(seen, QStringList({"/refused", "/next"}));
    EXPECT_TRUE(wire.startsWith("HTTP/1.1 401 Unauthorized")) << wire.toStdString();
    EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(HttpServerTest, StopsTakingRequestsFromAClientThatDoesNotRead)
{
    constexpr int kRequests = 1000;
    const QByteArray answer(64 * 1024, 'r');
    handler = [&](RequestPtr, ResponsePtr response) { response->end(answer); };
    QByteArray burst;
    for (int i = 0; i < kRequests; ++i)
        burst += "GET /big HTTP/1.1\r\nHost: x\r\n\r\n";

    RawClient client(server->serverPort());
    client.socket.setReadBufferSize(1); // reads nothing while we wait
    client.send(burst);
    // Wait until the server has stopped taking requests.
    int last = -1;
    while (last != requests) {
        last = requests;
        QElapsedTimer pause;
        pause.start();
        waitFor([&] { return pause.elapsed() > 300; });
    }
    EXPECT_LT(requests, kRequests / 2);

    client.socket.setReadBufferSize(0);
    qint64 received = 0;
    EXPECT_TRUE(waitFor([&] {
        received += client.socket.readAll().size();
        return requests == kRequests && received >= kRequests * answer.size();
    }, 30000)) << requests;
}

TEST_F(HttpServerTest, ReceivesChunkedUploadWhole)
{
    QTemporaryDir dir;
    QByteArray content;
    for (int i = 0; i < 40000; ++i)
        content += QByteArray::number(i) + ',';
    const QString path = dir.filePath("upload.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const auto reply = curlRequest({"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + path, url("/upload")});
    ASSERT_EQ(reply.status, 200) << reply.output.standardError.toStdString();
    EXPECT_EQ(reply.body.size(), content.size());
    EXPECT_TRUE(reply.body == content);
}

TEST_F(HttpServerTest, RefusesOversizedHeadersAndBodies)
{
    server->setMaxHeaderSize(4096);
    server->setMaxBodySize(1000);
    QTemporaryDir dir;
    const QString big = dir.filePath("big.bin");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, 'x'));
    file.close();

    struct Case
    {
        const char *name;
        QStringList curlArguments;
        int status;
    };
    const QList<Case> cases = {
        {"header", {"-H", "X-Big: " + QString(5000, 'a'), url("/")}, 431},
        {"url", {url("/" + QString(5000, 'a'))}, 431},
        {"announced body", {"--data-binary", "@" + big, url("/")}, 413},
        {"chunked body", {"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + big, url("/")}, 413},
        {"body at the limit", {"--data-binary", QString(1000, 'y'), url("/")}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = curlRequest(c.curlArguments);
        EXPECT_EQ(reply.status, c.status) << reply.output.standardError.toStdString();
    }
}

TEST_F(HttpServerTest, RefusesMalformedRequestsAndUnknownMethods)
{
    struct Case
    {
        QByteArray bytes;
        QByteArray statusLine;
    };
    const QList<Case> cases = {
        {"GET /x HTTP/1.1\r\nBad Header Line\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GARBAGE /x HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
        {"GET /x HTTP/1.1\r\nContent-Length: abc\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"PATCH /x HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.1 501 Not Implemented"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        RawClient client(server->serverPort());
        client.send(c.bytes);
        EXPECT_TRUE(client.readUntil("\r\n\r\n").startsWith(c.statusLine)) << client.received.toStdString();
    }
    EXPECT_EQ(requests, 0);
}

TEST_F(HttpServerTest, RefusesResponseHeadersThatCouldSplitTheAnswer)
{
    testsupport::LogCapture log;
    handler = [](RequestPtr, ResponsePtr response) {
        response->setHeader("X-Evil", "a\r\nInjected: yes");
        response->setHeader("X-Evil-Name\r\nInjected", "yes");
        response->setHeader("X-Good", "fine");
        response->setHeader("x-good", "replaced");
        response->setHeader("Content-Length", "999");
        response->end("body");
    };
    const auto reply = curlRequest({url("/")});
    ASSERT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.hasHeader("Injected"));
    EXPECT_FALSE(reply.hasHeader("X-Evil"));
    EXPECT_EQ(reply.header("X-Good"), QByteArray("replaced"));
    EXPECT_EQ(reply.header("Content-Length"), QByteArray("4"));
    EXPECT_EQ(reply.body, QByteArray("body"));
    EXPECT_EQ(log.count("Refusing response header"), 2) << log.dump().toStdString();
}

TEST_F(HttpServerTest, ClosesIdleConnectionsButNotWaitingRequests)
{
    server->setIdleTimeout(200);
    ResponsePtr held;
    handler = [&](RequestPtr, ResponsePtr response) { held = response; };

    RawClient idle(server->serverPort());
    RawClient waiting(server->serverPort());
    waiting.send("GET /poll HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(idle.waitForClose());
    ASSERT_TRUE(waitFor([&] { return !held.isNull(); }));
    // Well past the idle timeout, the long poll is still open and answerable.
    QElapsedTimer timer;
    timer.start();
    waitFor([&] { return timer.elapsed() > 600; });
    ASSERT_EQ(waiting.socket.state(), QAbstractSocket::ConnectedState);
    held->end("event");
    EXPECT_TRUE(waiting.readUntil("event").endsWith("event"));
}

TEST_F(HttpServerTest, LetsGoOfRequestsWhoseClientWentAway)
{
    QWeakPointer<Request> request;
    QWeakPointer<Response> response;
    ResponsePtr heldByController;
    handler = [&](RequestPtr r, ResponsePtr s) {
        request = r;
        response = s;
        heldByController = s;
    };
    {
        RawClient client(server->serverPort());
        client.send("GET /poll HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(waitFor([&] { return !response.isNull(); }));
        client.socket.disconnectFromHost();
    }
    EXPECT_TRUE(waitFor([&] { return request.isNull(); }));
    // Answering into the void is harmless, and then nothing is left.
    heldByController->writeHead(200);
    heldByController->end("late");
    heldByController.reset();
    EXPECT_TRUE(response.isNull());
    handler = echo;
    EXPECT_EQ(curlRequest({url("/after")}).status, 200);
}

TEST_F(HttpServerTest, TellsTheHolderOfARequestWhenItsClientLeftBeforeTheExchangeEnded)
{
    // What a controller would hold: the request, until told to let go.
    RequestPtr held;
    QStringList aborted;
    int ended = 0;
    handler = [&](RequestPtr request, ResponsePtr response) {
        request->storeBody();
        held = request;
        const QString path = request->url().path();
        QObject::connect(request.data(), &Request::aborted, [&aborted, &held, path] {
            aborted << path;
            held.reset();
        });
        QObject::connect(request.data(), &Request::end, [&ended, response, path] {
            ++ended;
            if (path == "/answered")
                response->end("done");
        });
    };

    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool abortExpected;
    };
    const QList<Case> cases = {
        {"half a body", "PUT /half HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + QByteArray(400, 'b'), true},
        {"half a chunked body", "POST /chunked HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", true},
        {"a waiting long poll", "GET /poll HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"an answered request", "GET /answered HTTP/1.1\r\nHost: x\r\n\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        aborted.clear();
        const int before = requests;
        QWeakPointer<Request> request;
        {
            RawClient client(server->serverPort());
            client.send(c.bytes);
            ASSERT_TRUE(waitFor([&] { return requests == before + 1; }));
            request = held;
            if (!c.abortExpected)
                client.readUntil("done");
            client.socket.disconnectFromHost();
        }
        if (c.abortExpected) {
            ASSERT_TRUE(waitFor([&] { return aborted.size() == 1; })) << aborted.join(',').toStdString();
            EXPECT_TRUE(waitFor([&] { return request.isNull(); })) << "nothing else keeps the request";
        } else {
            held.reset();
            EXPECT_TRUE(waitFor([&] { return request.isNull(); }));
            EXPECT_TRUE(aborted.isEmpty());
        }
    }
    EXPECT_EQ(ended, 2) << "the long poll and the answered request";
}

TEST_F(HttpServerTest, ClosesAConnectionWhoseHeadersTrickle)
{
    server->setHeaderTimeout(600);
    server->setIdleTimeout(10000);
    ResponsePtr held;
    handler = [&](RequestPtr, ResponsePtr response) { held = response; };

    RawClient trickling(server->serverPort());
    RawClient waiting(server->serverPort());
    // The deadline holds for each request of a kept-alive connection.
    trickling.send("GET /first HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return held; }));
    held->end("first");
    trickling.readUntil("first");
    held.reset();
    waiting.send("GET /poll HTTP/1.1\r\nHost: x\r\n\r\n");
    const QByteArray head = "GET /slow HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(200, 's');
    int sent = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        if (sent < head.size())
            trickling.send(head.mid(sent++, 1));
    });
    drip.start(100);
    // Each byte comes well within the idle time-out; the headers as a whole do not.
    EXPECT_TRUE(trickling.waitForClose(10000));
    EXPECT_LT(sent, head.size());
    EXPECT_EQ(requests, 2);
    // A request whose headers arrived is not cut by the deadline.
    ASSERT_TRUE(held);
    EXPECT_EQ(waiting.socket.state(), QAbstractSocket::ConnectedState);
    held->end("event");
    EXPECT_TRUE(waiting.readUntil("event").endsWith("event"));
}

TEST_F(HttpServerTest, ClosesConnectionsBeyondTheCapAndTakesNewOnesOnceBelow)
{
    server->setMaxConnections(3);
    testsupport::LogCapture log;
    std::vector<std::unique_ptr<RawClient>> open;
    for (int i = 0; i < 3; ++i)
        open.push_back(std::make_unique<RawClient>(server->serverPort()));
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 3; }));

    RawClient refused(server->serverPort());
    refused.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(refused.waitForClose());
    EXPECT_TRUE(refused.received.isEmpty());
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(log.contains(QtWarningMsg, "Open connections reached")) << log.dump().toStdString();

    open.clear();
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 0; }));
    EXPECT_EQ(curlRequest({url("/after")}).status, 200);
}

TEST_F(HttpServerTest, AcceptsAgainAfterRunningOutOfDescriptors)
{
    testsupport::LogCapture log;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
        highest = std::max(highest, entry.toInt());
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    // Every descriptor taken, so the server cannot accept.
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(highest + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server->serverPort());
    const bool connected = ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    const bool warned = waitFor([&] { return log.contains(QtWarningMsg, "Cannot accept connections"); }, 5000);
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(connected);
    EXPECT_TRUE(warned) << log.dump().toStdString();

    // Descriptors are free again: the waiting connection and new ones are served.
    const QByteArray request = "GET /waited HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::write(client, request.constData(), size_t(request.size())), ssize_t(request.size()));
    EXPECT_TRUE(waitFor([&] { return requests == 1; }));
    ::close(client);
    EXPECT_EQ(curlRequest({url("/after")}).status, 200);
}

TEST_F(HttpServerTest, RefusedClientGetsToSendAndReadTheAnswer)
{
    // Refused with megabytes still to come: a client that writes its whole
    // request before reading (as many do) must neither be reset while
    // writing nor lose the answer.
    server->setMaxBodySize(1000);
    const QByteArray filler(2 * 1024 * 1024, 'f');
    const QList<QPair<QByteArray, QByteArray>> cases = {
        {"GET /x HTTP/1.1\r\nHost: x\r\nX-Filler: " + filler + "\r\n\r\n", "HTTP/1.1 431"},
        {"PUT /x HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(filler.size()) + "\r\n\r\n" + filler,
         "HTTP/1.1 413"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second.toStdString());
        std::atomic<bool> done{false};
        int sendError = 0;
        QByteArray answer;
        std::thread client([&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(server->serverPort());
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                for (qsizetype sent = 0; sent < c.first.size();) {
                    const ssize_t n = ::send(fd, c.first.constData() + sent, size_t(c.first.size() - sent), MSG_NOSIGNAL);
                    if (n < 0) {
                        sendError = errno;
                        break;
                    }
                    sent += n;
                }
                char buffer[4096];
                for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                    answer.append(buffer, int(n));
            }
            ::close(fd);
            done = true;
        });
        waitFor([&] { return done.load(); }, 20000);
        client.join();
        EXPECT_EQ(sendError, 0) << std::strerror(sendError);
        EXPECT_TRUE(answer.startsWith(c.second)) << answer.left(100).toStdString();
    }
    EXPECT_EQ(requests, 0);
}

TEST_F(HttpServerTest, DeliversRequestsThroughQueuedConnectionsToo)
{
    handler = [](RequestPtr, ResponsePtr) {};
    QObject receiver;
    QObject::connect(server.get(), &http::HttpServer::newRequest, &receiver,
                     [](RequestPtr request, ResponsePtr response) {
                         const QVariant asVariant = QVariant::fromValue(response);
                         ASSERT_TRUE(asVariant.canConvert<QObject *>());
                         EXPECT_EQ(asVariant.value<QObject *>(), response.data());
                         response->end(request->url().path().toUtf8());
                     },
                     Qt::QueuedConnection);
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<RequestPtr>()), "QSharedPointer<http::server::Request>");
    EXPECT_EQ(curlRequest({url("/queued")}).body, QByteArray("/queued"));
}

TEST_F(HttpServerTest, ServesOnAnInheritedListeningSocket)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 16), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);

    http::HttpServer inherited;
    QObject::connect(&inherited, &http::HttpServer::newRequest, &inherited, echo);
    ASSERT_TRUE(inherited.listen(qint64(fd), QHostAddress::LocalHost, qint16(8743)));
    const auto reply = curlRequest({"--data-binary", "launchd", QStringLiteral("http://127.0.0.1:%1/x").arg(port)});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray("launchd"));
}

TEST_F(HttpServerTest, ReportsWhyListeningFailed)
{
    http::HttpServer second;
    EXPECT_FALSE(second.listen(QHostAddress::LocalHost, server->serverPort()));
    EXPECT_EQ(second.serverError(), int(QAbstractSocket::AddressInUseError));
    EXPECT_FALSE(second.serverErrorString().isEmpty());

    http::HttpServer notListening;
    EXPECT_FALSE(notListening.listen(qint64(-1), QHostAddress::LocalHost, qint16(8743)));
}

TEST_F(HttpServerTest, HoldsManyLongPollsWhileAnsweringOthers)
{
    constexpr int kPolls = 500;
    // Two descriptors per poll in this process: client and server side.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 4 * kPolls) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4 * kPolls);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    QList<ResponsePtr> polls;
    handler = [&](RequestPtr request, ResponsePtr response) {
        if (request->url().path() == "/poll")
            polls << response;
        else
            response->end("now");
    };
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < kPolls; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = socket.get();
        QObject::connect(raw, &QTcpSocket::connected, raw, [raw] { raw->write("GET /poll HTTP/1.1\r\nHost: x\r\n\r\n"); });
        raw->connectToHost(QHostAddress::LocalHost, server->serverPort());
        clients.push_back(std::move(socket));
        if (i % 50 == 49) {
            ASSERT_TRUE(waitFor([&] { return polls.size() == i + 1; }, 20000)) << polls.size();
        }
    }
    ASSERT_EQ(polls.size(), kPolls);

    const auto reply = curlRequest({url("/other")});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray("now"));
    for (const auto &client : clients)
        EXPECT_EQ(client->bytesAvailable(), 0);

    for (const ResponsePtr &poll : polls)
        poll->end("event");
    int answered = 0;
    ASSERT_TRUE(waitFor([&] {
        answered = 0;
        for (const auto &client : clients)
            answered += client->peek(64 * 1024).endsWith("event") ? 1 : 0;
        return answered == kPolls;
    }, 20000)) << answered;
}
