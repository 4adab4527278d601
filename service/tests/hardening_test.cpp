// The service against careless and hostile clients: requests and long polls
// abandoned by the thousand, connections beyond the cap, headers that
// trickle, other host names, cross-site requests without an origin, forged
// session cookies and oversized headers. The daemon runs as a process with
// both plug-ins (no card reader taken) and is reached through curl and raw
// sockets.
#include <testsupport/curl.h>
#include <testsupport/qtprinters.h>
#include <testsupport/serviceprocess.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <memory>
#include <vector>

using testsupport::curlRequest;
using testsupport::HttpReply;
using testsupport::ServiceProcess;

namespace {

// Settings lines of the service's own group, and no card reader.
const QByteArray noReader = "\n[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=NoReaderOfThisName\n";

const QByteArray listenEvents =
    "<?xml version=\"1.0\"?><methodCall><methodName>w8crm.listenEvents</methodName><params/></methodCall>";

// Turns the event loop until the condition holds or the time is up.
bool turnUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// A client on a raw socket: sends what it is given and keeps what comes back.
class RawClient
{
public:
    explicit RawClient(quint16 port) { m_socket.connectToHost(QHostAddress::LocalHost, port); }
    bool connected() { return m_socket.state() == QAbstractSocket::ConnectedState || m_socket.waitForConnected(30000); }
    void send(const QByteArray &bytes)
    {
        EXPECT_TRUE(connected());
        m_socket.write(bytes);
        m_socket.flush();
    }
    bool sent() { return m_socket.bytesToWrite() == 0 || m_socket.waitForBytesWritten(5000); }
    // The client goes away in good order, after what it sent.
    void leave() { m_socket.disconnectFromHost(); }
    bool closedByServer()
    {
        m_received += m_socket.readAll();
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }
    QByteArray received()
    {
        m_received += m_socket.readAll();
        return m_received;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

QByteArray request(const QByteArray &method, const QByteArray &route, const QByteArray &headers = QByteArray())
{
    return method + ' ' + route + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// Every process of this test holds many connections at once.
void allowManyDescriptors()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 8192) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

class Hardening : public ::testing::Test
{
protected:
    Hardening() : service(ServiceProcess::ContextPlugin | ServiceProcess::DevicePlugin) {}

    void start(const QByteArray &settings = QByteArray(), const QByteArray &protocol = "http")
    {
        allowManyDescriptors();
        service.setSettings(settings + noReader, protocol);
        QString why;
        ASSERT_TRUE(service.start(&why)) << why.toStdString();
    }

    // Turns the event loop until the service has logged the text this often.
    bool waitForLog(const QString &text, int times, int timeoutMs = 60000)
    {
        return turnUntil([&] { return service.log().count(text) >= times; }, timeoutMs);
    }

    // The counts of the last "controller released" line: held, waiting.
    QPair<int, int> lastReleaseCounts()
    {
        static const QRegularExpression line(QStringLiteral("controller released, (\\d+) held, (\\d+) waiting"));
        QPair<int, int> counts{-1, -1};
        auto it = line.globalMatch(service.log());
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            counts = {match.captured(1).toInt(), match.captured(2).toInt()};
        }
        return counts;
    }

    ServiceProcess service;
};

TEST_F(Hardening, ClientsThatLeaveFreeEverythingTheirRequestsHeld)
{
    start("limits.connections=4000\n");
    const QString released = QStringLiteral("controller released");

    // Half a body, then the client leaves: a plain controller and a QObject
    // one, each waiting for the rest of its body.
    const QList<QByteArray> halfBodies = {
        request("PUT", "/context/half", "Content-Type: application/json\r\nContent-Length: 200000\r\n"),
        request("POST", "/context/half/file", "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 200000\r\n"),
        request("POST", "/RPC2", "Content-Type: text/xml\r\nContent-Length: 200000\r\n"),
    };
    constexpr int halves = 1000;
    for (int batch = 0; batch < halves / 100; ++batch) {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 100; ++i) {
            clients.emplace_back(new RawClient(service.port()));
            ASSERT_TRUE(clients.back()->connected());
            clients.back()->send(halfBodies.at(i % halfBodies.size()) + QByteArray(100000, '{'));
        }
        for (auto &client : clients) {
            ASSERT_TRUE(client->sent());
            client->leave();
        }
        ASSERT_TRUE(waitForLog(released, (batch + 1) * 100)) << service.log().right(3000).toStdString();
    }
    EXPECT_EQ(lastReleaseCounts(), qMakePair(0, 0)) << service.log().right(3000).toStdString();

    // Long polls whose clients leave: a thousand on a context nobody has,
    // and some of every other long poll.
    std::vector<std::unique_ptr<RawClient>> polls;
    QList<QByteArray> pollRequests;
    for (int i = 0; i < 1000; ++i)
        pollRequests << request("GET", "/context/nosuchcontext" + QByteArray::number(i % 7) + "/event");
    for (int i = 0; i < 10; ++i) {
        pollRequests << request("GET", "/vumo/events/") << request("GET", "/message/event")
                     << request("POST", "/RPC2", "Content-Type: text/xml\r\nContent-Length: "
                                                     + QByteArray::number(listenEvents.size()) + "\r\n")
                            + listenEvents;
    }
    // In batches the listening socket's backlog takes without retries.
    for (int first = 0; first < pollRequests.size(); first += 40) {
        const int last = std::min<int>(first + 40, pollRequests.size());
        for (int i = first; i < last; ++i)
            polls.emplace_back(new RawClient(service.port()));
        for (int i = first; i < last; ++i)
            polls.at(size_t(i))->send(pollRequests.at(i));
        ASSERT_TRUE(waitForLog(QStringLiteral("Current context has already been sent. Wait for change..."), std::min(last, 1000)));
    }
    ASSERT_TRUE(waitForLog(QStringLiteral("Current context has already been sent. Wait for change..."), 1000));
    ASSERT_TRUE(waitForLog(QStringLiteral("Wait for messages becoming available..."), 10));
    ASSERT_TRUE(waitForLog(QStringLiteral("RPC call on method: \"w8crm.listenEvents\""), 10));
    ASSERT_TRUE(waitForLog(QStringLiteral("New session"), 20));
    for (auto &client : polls) {
        EXPECT_TRUE(client->received().isEmpty()) << client->received().constData();
        client->leave();
    }
    ASSERT_TRUE(waitForLog(released, halves + int(polls.size()))) << service.log().right(3000).toStdString();
    EXPECT_EQ(lastReleaseCounts(), qMakePair(0, 0)) << service.log().right(3000).toStdString();
    polls.clear();

    // And the service goes on as before.
    EXPECT_EQ(service.request("PUT", "/context/after", R"({"input": "x"})").status, 201);
    EXPECT_EQ(service.request("GET", "/vumo/reader/").status, 200);
}

TEST_F(Hardening, WaitingRequestsBeyondTheCapAreRefused)
{
    start("limits.waitingRequests=5\n");
    std::vector<std::unique_ptr<RawClient>> polls;
    for (int i = 0; i < 5; ++i) {
        polls.emplace_back(new RawClient(service.port()));
        polls.back()->send(request("GET", "/context/nosuchcontext/event"));
    }
    ASSERT_TRUE(waitForLog(QStringLiteral("Wait for change..."), 5));

    RawClient refused(service.port());
    refused.send(request("GET", "/context/nosuchcontext/event"));
    ASSERT_TRUE(turnUntil([&] { return refused.received().contains("Too many waiting requests."); }, 20000));
    EXPECT_TRUE(refused.received().startsWith("HTTP/1.1 503")) << refused.received().constData();
    // Requests that are answered at once are not waiting ones.
    EXPECT_EQ(service.request("PUT", "/context/other", "{}").status, 201);

    // One leaves: there is room for the next.
    polls.front()->leave();
    ASSERT_TRUE(waitForLog(QStringLiteral("controller released"), 1));
    RawClient next(service.port());
    next.send(request("GET", "/context/nosuchcontext/event"));
    EXPECT_TRUE(waitForLog(QStringLiteral("Wait for change..."), 6));
    EXPECT_TRUE(next.received().isEmpty());
}

TEST_F(Hardening, ConnectionsBeyondTheCapAreClosedAndTheServiceGoesOn)
{
    start("limits.connections=20\n");
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 30; ++i) {
        clients.emplace_back(new RawClient(service.port()));
        ASSERT_TRUE(clients.back()->connected());
    }
    int closed = 0;
    turnUntil([&] {
        closed = 0;
        for (auto &client : clients)
            closed += client->closedByServer() ? 1 : 0;
        return closed >= 10;
    }, 20000);
    // The start-up check's connection may not have been seen closed yet and
    // hold one of the 20 places.
    EXPECT_GE(closed, 10);
    EXPECT_LE(closed, 11);
    // The service writes its log on a thread of its own: the line may come
    // after the closes are seen.
    EXPECT_TRUE(waitForLog(QStringLiteral("Open connections reached 20"), 1)) << service.log().right(2000).toStdString();

    clients.clear();
    EXPECT_EQ(service.request("GET", "/vumo/reader/").status, 200);
}

TEST_F(Hardening, HeadersThatTrickleAreCutAtTheDeadline)
{
    start();
    RawClient slow(service.port());
    ASSERT_TRUE(slow.connected());
    const QByteArray head = request("GET", "/vumo/reader/", "X-Slow: " + QByteArray(40, 's') + "\r\n");
    // One byte every 10 s keeps the connection from being idle, never
    // finishing its headers.
    int sent = 0;
    QElapsedTimer timer;
    timer.start();
    bool closed = false;
    while (!closed && timer.elapsed() < 120000 && sent < head.size()) {
        slow.send(head.mid(sent++, 1));
        closed = turnUntil([&] { return slow.closedByServer(); }, 10000);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(sent, head.size());
    // By the deadline for the whole head, the service's minute, not as idle.
    const QString cut = QStringLiteral("Request headers did not arrive within 60000 ms; closing the connection.");
    EXPECT_TRUE(waitForLog(cut, 1)) << service.log().right(3000).toStdString();
    EXPECT_FALSE(service.log().contains(QStringLiteral("Closing idle connection.")));
    EXPECT_TRUE(slow.received().isEmpty());
}

TEST_F(Hardening, OnlyTheServiceOwnHostNamesAreAnswered)
{
    start();
    const QString url = service.url("/vumo/reader/");
    struct Case
    {
        const char *host;
        int status;
    };
    const QList<Case> cases = {
        {"local.vumo.orlaxe.ch", 200}, {"local.vumo.orlaxe.ch:8743", 200}, {"localhost", 200},
        {"localhost:8743", 200},       {"127.0.0.1", 200},                 {"127.0.0.1:8743", 200},
        {"[::1]", 200},                {"[::1]:8743", 200},                {"evil.test:8743", 421},
        {"evil.test", 421},            {"local.vumo.orlaxe.ch.evil.test", 421},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        const HttpReply reply = curlRequest({"-H", QStringLiteral("Host: ") + c.host, url});
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 421) {
            EXPECT_EQ(reply.body, "Misdirected Request.");
        }
    }
    // HTTP/1.0 without a Host at all.
    EXPECT_EQ(curlRequest({"-0", "-H", "Host:", url}).status, 200);
}

TEST_F(Hardening, CrossSiteRequestsWithoutAnOriginAreRefused)
{
    start();
    const QString id = QString::fromUtf8(service.request("POST", "/context", "{}", {"-H", "Accept: text/plain"}).body);
    QTemporaryDir dir;
    QFile pdf(dir.filePath("report.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4");
    pdf.close();
    ASSERT_EQ(curlRequest({"-F", "f=@" + pdf.fileName(), service.url("/context/" + id + "/file")}).status, 204);

    const QStringList image{"-H", "Sec-Fetch-Site: cross-site", "-H", "Sec-Fetch-Mode: no-cors", "-H",
                            "Sec-Fetch-Dest: image"};
    const QStringList link{"-H", "Sec-Fetch-Site: cross-site", "-H", "Sec-Fetch-Mode: navigate", "-H",
                           "Sec-Fetch-Dest: document"};
    const QString logout = service.url("/vumo/token/0011223344556677/logout/");
    const QString download = service.url("/context/" + id + "/file/report.pdf?download=true&filename=r.pdf");

    EXPECT_EQ(curlRequest(image + QStringList{logout}).status, 401);
    EXPECT_EQ(curlRequest(image + QStringList{download}).status, 401);
    EXPECT_EQ(curlRequest(link + QStringList{download}).status, 200);
    // A program sends no such headers and passes as before (no such token).
    EXPECT_NE(curlRequest({logout}).status, 401);
}

TEST_F(Hardening, ForgedSessionCookiesGetAFreshSession)
{
    start();
    const QByteArray getCards =
        "<?xml version=\"1.0\"?><methodCall><methodName>w8crm.getCards</methodName><params/></methodCall>";
    const QRegularExpression issued(QStringLiteral("^SessionID=([A-Za-z0-9]{32});$"));
    // As long as the header limit lets through.
    for (const QByteArray &forged : {QByteArray(64, 'k'), QByteArray(64000, 'k')}) {
        SCOPED_TRACE(forged.size());
        const HttpReply reply = service.request("POST", "/RPC2", getCards,
                                                {"-H", "Content-Type: text/xml", "-H", "Cookie: SessionID=" + forged});
        ASSERT_EQ(reply.status, 200);
        const QRegularExpressionMatch match = issued.match(QString::fromUtf8(reply.header("Set-Cookie")));
        ASSERT_TRUE(match.hasMatch()) << reply.header("Set-Cookie").left(100).constData();
        EXPECT_FALSE(forged.startsWith(match.captured(1).toUtf8()));
    }
}

TEST_F(Hardening, RefusedHeadersAreReadByTheClient)
{
    start();
    QTemporaryDir dir;
    QFile headers(dir.filePath("headers.txt"));
    ASSERT_TRUE(headers.open(QIODevice::WriteOnly));
    for (int i = 0; i < 200; ++i)
        headers.write("X-Filler-" + QByteArray::number(i) + ": " + QByteArray(1000, 'f') + "\n");
    headers.close();
    const HttpReply reply = curlRequest({"-H", "@" + headers.fileName(), service.url("/vumo/reader/")});
    EXPECT_EQ(reply.status, 431) << reply.output.standardError.toStdString();
    EXPECT_EQ(reply.output.exitCode, 0) << reply.output.standardError.toStdString();
}

TEST_F(Hardening, ClientCookieOfTheContextPollCrossesSitesOverHttps)
{
    start(QByteArray(), "https");
    const QString id = QString::fromUtf8(service.request("POST", "/context", "{}", {"-H", "Accept: text/plain"}).body);
    ASSERT_EQ(id.size(), 16);
    const HttpReply reply = service.request("GET", "/context/" + id + "/event");
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ContextClientID=[A-Za-z0-9]{32}; Path=/context/; HttpOnly; "
                                                  "SameSite=None; Secure$"))
                    .match(QString::fromUtf8(reply.header("Set-Cookie")))
                    .hasMatch())
        << reply.header("Set-Cookie").constData();
}

} // namespace
