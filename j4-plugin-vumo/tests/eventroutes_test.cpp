// The event routes and the REST answers in an HTTP server of this process,
// dispatched as the service does it, with card events pushed by hand.
#include "vumotestsupport.h"

#include "controller/eventscontrollerstrategy.h"
#include "controller/vumofilter.h"
#include "controller/vumomanagerproxycontroller.h"
#include "crm.pb.h"

#include <http/httpserver.h>
#include <testsupport/curl.h>

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace vumotest;
using MessagePtr = QSharedPointer<google::protobuf::Message>;

namespace {

// An insurance card's data with what a section must not end on.
const char *const trickyAdminData = "<?xml version=\"1.0\"?><a>x]]>y &amp; z</a>";

MessagePtr cardEvent(int eventType, CardType type, const char *reader, const char *adminData = nullptr)
{
    auto *event = new CrmEvent;
    event->set_crm_event_type(CrmEventType_CardReady);
    CardReadyEvent *ready = event->mutable_data()->mutable_card_ready();
    ready->set_card_event_type(CardEventType(eventType));
    Card *card = ready->mutable_card();
    card->set_id(7);
    card->set_type(type);
    card->mutable_reader()->set_name(reader);
    card->mutable_reader()->set_host("host");
    card->mutable_reader()->set_cls(ReaderClass_Class2);
    if (adminData)
        card->mutable_data()->mutable_pdc_data()->set_admindata(adminData);
    else
        card->mutable_data();
    return MessagePtr(event);
}

// Answers with the error form chosen by the path.
class ErrorController : public VumoManagerProxyController
{
protected:
    void process() override
    {
        const QString path = m_request->url().path();
        if (path == QLatin1String("/notfound"))
            respondNotFound();
        else if (path == QLatin1String("/bad"))
            respondBadRequest(QString());
        else if (path == QLatin1String("/forbidden"))
            respondForbidden(QString::fromUtf8("Kein \"Zugang\" f\xc3\xbcr dich."));
        else
            respondOk(QByteArray());
    }
};

class ErrorStrategy : public http::ControllerStrategy
{
public:
    http::Controller *createController(QSharedPointer<http::server::Request>) override
    {
        return new ErrorController;
    }
};

// A curl request left running while this thread's event loop serves it.
class Pending
{
public:
    explicit Pending(const QStringList &arguments)
    {
        m_process.start("curl", QStringList{"-sS", "-i"} + arguments);
        m_process.waitForStarted(10000);
    }
    ~Pending()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool finished(int waitMs)
    {
        waitFor([this] { return m_process.state() == QProcess::NotRunning; }, waitMs);
        if (m_process.state() != QProcess::NotRunning)
            return false;
        m_output = m_process.readAllStandardOutput();
        return true;
    }
    QByteArray body() const { return m_output.mid(m_output.indexOf("\r\n\r\n") + 4); }
    QByteArray headers() const { return m_output.left(m_output.indexOf("\r\n\r\n")); }

private:
    QProcess m_process;
    QByteArray m_output;
};

class EventRoutesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        strategies.push_back(std::make_unique<EventsControllerStrategy>(
            QSharedPointer<orlaxe::smartcard::Provider>(), QSharedPointer<CardReader>(),
            QSharedPointer<VumoFilter>::create(QStringLiteral("PCD 00 00"))));
        events = static_cast<EventsControllerStrategy *>(strategies.back().get());
        strategies.push_back(std::make_unique<ErrorStrategy>());
        QObject::connect(&server, &http::HttpServer::newRequest, &server,
                         [this](QSharedPointer<http::server::Request> request,
                                QSharedPointer<http::server::Response> response) { dispatch(request, response); });
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    }

    void dispatch(QSharedPointer<http::server::Request> request, QSharedPointer<http::server::Response> response)
    {
        for (const auto &strategy : strategies) {
            http::Controller *controller = strategy->createController(request);
            if (!controller)
                continue;
            request->storeBody();
            controller->setRequest(request);
            controller->setResponse(response);
            QObject::connect(request.data(), &http::server::Request::end, request.data(), [this, controller] {
                controller->onNewRequest();
                ++started;
                if (!dynamic_cast<QObject *>(controller))
                    controller->release();
            });
            return;
        }
        response->writeHead(404);
        response->end("Not found.");
    }

    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path); }

    std::unique_ptr<Pending> listen(const char *cookie)
    {
        return std::make_unique<Pending>(QStringList{
            "-H", QStringLiteral("Cookie: SessionID=%1").arg(cookie), "-H", "Content-Type: text/xml", "--data-binary",
            "<?xml version=\"1.0\"?><methodCall><methodName>w8crm.listenEvents</methodName><params/></methodCall>",
            url("/RPC2")});
    }

    // Waits until every request so far has reached its controller.
    void settle(int requests)
    {
        waitFor([this, requests] { return started >= requests; }, 10000);
        ASSERT_GE(started, requests);
    }

    std::vector<std::unique_ptr<http::ControllerStrategy>> strategies;
    EventsControllerStrategy *events = nullptr;
    int started = 0;
    http::HttpServer server;
};

TEST_F(EventRoutesTest, OneEventPerSessionAndTheFilterDecides)
{
    Pending first({"-H", "Cookie: SessionID=same0000000000000000000000000000", url("/vumo/events/")});
    Pending second({"-H", "Cookie: SessionID=same0000000000000000000000000000", url("/vumo/events/")});
    Pending other({"-H", "Cookie: SessionID=other000000000000000000000000000", url("/vumo/events/")});
    settle(3);

    // Another reader than the filter's: nobody hears of it.
    events->cardReaderManagerEvent(cardEvent(1, CardType_PDC1, "Virtual PCD 00 01", "<x/>"));
    EXPECT_FALSE(first.finished(300));

    events->cardReaderManagerEvent(cardEvent(1, CardType_PDC1, "Virtual PCD 00 00", "<x/>"));
    ASSERT_TRUE(first.finished(10000));
    ASSERT_TRUE(second.finished(10000));
    ASSERT_TRUE(other.finished(10000));
    const QByteArray expected = "{\"crm_event_type\":1,\"data\":{\"card_ready\":{\"card\":{\"id\":7,\"type\":1,"
                                "\"reader\":{\"name\":\"Virtual PCD 00 00\",\"host\":\"host\",\"cls\":3},"
                                "\"data\":{\"pdc_data\":{\"adminData\":\"<x/>\"}}},\"card_event_type\":1}}}";
    // The session's two polls race to the server: one gets the event, the
    // other finds the queue emptied.
    Pending *got = &first, *empty = &second;
    if (got->body().isEmpty())
        std::swap(got, empty);
    EXPECT_EQ(got->body(), expected);
    EXPECT_EQ(other.body(), expected);
    EXPECT_TRUE(empty->headers().startsWith("HTTP/1.1 200"));
    EXPECT_EQ(empty->body(), QByteArray());
    EXPECT_TRUE(empty->headers().contains("Content-Type: application/json"));
    EXPECT_TRUE(empty->headers().contains("Set-Cookie: SessionID=same0000000000000000000000000000;"));

    // An event that came while nobody polled waits in the queue; the next
    // poll answers with it only when a further event wakes it.
    events->cardReaderManagerEvent(cardEvent(2, CardType_PDC1, "Virtual PCD 00 00", "<x/>"));
    Pending later({"-H", "Cookie: SessionID=other000000000000000000000000000", url("/vumo/events/")});
    settle(4);
    EXPECT_FALSE(later.finished(500));
    events->cardReaderManagerEvent(cardEvent(1, CardType_HPC, "Virtual PCD 00 00"));
    ASSERT_TRUE(later.finished(10000));
    EXPECT_TRUE(later.body().contains("\"card_event_type\":2")) << later.body().constData();
}

TEST_F(EventRoutesTest, ListenEventsAnswersTheNextEvent)
{
    auto first = listen("rpc00000000000000000000000000000");
    auto second = listen("rpc00000000000000000000000000000");
    settle(2);
    events->cardReaderManagerEvent(cardEvent(2, CardType_HPC, "Virtual PCD 00 00"));
    ASSERT_TRUE(first->finished(10000));
    ASSERT_TRUE(second->finished(10000));

    // Both listeners share the session; whichever the server took first gets
    // the event, the other finds the queue empty.
    if (!first->body().contains("cardData"))
        std::swap(first, second);
    EXPECT_TRUE(first->headers().contains("Set-Cookie: SessionID=rpc00000000000000000000000000000;")) << first->headers().constData();
    EXPECT_TRUE(first->headers().contains("Content-Type: text/xml"));
    const QByteArray body = first->body();
    // Members in key order; the data of a card without administrative data
    // is an empty CDATA section.
    const QByteArray cardData =
        "<member><name>cardData</name><value><struct>"
        "<member><name>cardType</name><value><string>HPC</string></value></member>"
        "<member><name>data</name><value><struct><member><name>adminData</name><value><string><![CDATA[]]>"
        "</string></value></member></struct></value></member>"
        "<member><name>event</name><value><string>remove</string></value></member>"
        "<member><name>reader</name><value><struct>"
        "<member><name>class</name><value><string>ReaderClass_Class2</string></value></member>"
        "<member><name>host</name><value><string>host</string></value></member>"
        "<member><name>name</name><value><string>Virtual PCD 00 00</string></value></member>"
        "</struct></value></member></struct></value></member>";
    QByteArray compact = body;
    compact.replace('\n', "").replace(' ', "");
    QByteArray expectedCompact = cardData;
    expectedCompact.replace(' ', "");
    EXPECT_TRUE(compact.contains(expectedCompact)) << body.constData();
    // The other listener found nothing left: an empty struct.
    EXPECT_FALSE(second->body().contains("cardData")) << second->body().constData();
    EXPECT_TRUE(second->body().contains("methodResponse"));

    // A document that holds the end marker of a section still arrives whole.
    auto third = listen("rpc00000000000000000000000000000");
    settle(3);
    events->cardReaderManagerEvent(cardEvent(1, CardType_PDC2, "Virtual PCD 00 00", trickyAdminData));
    ASSERT_TRUE(third->finished(10000));
    EXPECT_TRUE(third->body().contains("<string>PDC2</string>"));
    EXPECT_TRUE(third->body().contains(
        "<string><![CDATA[<?xml version=\"1.0\"?><a>x]]]]><![CDATA[>y &amp; z</a>]]></string>"))
        << third->body().constData();
}

TEST_F(EventRoutesTest, ErrorAnswers)
{
    struct Case
    {
        const char *path;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"/notfound", 404, "{\n    \"code\": 404,\n    \"error\": \"Not found.\"\n}\n"},
        {"/bad", 400, "{\n    \"code\": 400,\n    \"error\": \"\"\n}\n"},
        {"/forbidden", 403, "{\n    \"code\": 403,\n    \"error\": \"Kein \\\"Zugang\\\" f\xc3\xbcr dich.\"\n}\n"},
        {"/ok", 200, ""},
    };
    for (const Case &c : cases) {
        const testsupport::HttpReply reply = testsupport::curlRequest({url(c.path)});
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.body, c.body) << c.path;
        EXPECT_EQ(reply.hasHeader("Content-Type"), c.status == 200) << c.path;
    }
}

} // namespace
