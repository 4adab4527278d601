// The device plug-in in the real daemon, beside the test plug-in that
// watches the chunk bus, with the real pcscd and virtual cards in the vpcd
// readers; clients are curl and Python's XML-RPC client.
#include "pcsctestsupport.h"

#include <testsupport/curl.h>
#include <testsupport/serviceprocess.h>
#include <testsupport/qtprinters.h>

#include <virtualcard/vpcdcard.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using testsupport::curlRequest;
using testsupport::HttpReply;
using testsupport::ServiceProcess;

namespace {

// A client process left running while the test does other things.
class Pending
{
public:
    Pending(const QString &program, const QStringList &arguments)
    {
        m_process.start(program, arguments);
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
        QElapsedTimer timer;
        timer.start();
        while (m_process.state() != QProcess::NotRunning && timer.elapsed() < waitMs)
            m_process.waitForFinished(50);
        if (m_process.state() == QProcess::NotRunning)
            m_output = m_process.readAllStandardOutput();
        return m_process.state() == QProcess::NotRunning;
    }
    QByteArray output() const { return m_output; }
    // For curl -i: the body after the headers.
    QByteArray body() const { return m_output.mid(m_output.indexOf("\r\n\r\n") + 4); }
    QByteArray headers() const { return m_output.left(m_output.indexOf("\r\n\r\n")); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Calls an XML-RPC method with Python's client and prints the result as JSON.
const char *const xmlRpcScript = R"(
import json, sys, xmlrpc.client
proxy = xmlrpc.client.ServerProxy(sys.argv[1])
try:
    print(json.dumps(getattr(proxy, sys.argv[2])()))
except xmlrpc.client.ProtocolError as error:
    print(json.dumps({"status": error.errcode}))
)";

class VumoRoutesTest : public ::testing::Test
{
protected:
    VumoRoutesTest() : m_service(ServiceProcess::DevicePlugin | ServiceProcess::TestPlugin) {}

    void SetUp() override
    {
        // The cards of the test before may still be leaving the readers.
        ASSERT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false));
        ASSERT_TRUE(smartcardtest::waitForCard(smartcardtest::slot1, false));
        m_service.setSettings("[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Virtual PCD\n");
        QFile script(path("rpc.py"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(xmlRpcScript);
        script.close();
        QString why;
        ASSERT_TRUE(m_service.start(&why)) << why.toStdString();
    }

    void TearDown() override { card.reset(); }

    QString path(const QString &relative) const { return m_service.path(relative); }
    QString log() { return m_service.log(); }

    bool waitForLog(const char *text, int times) { return m_service.waitForLog(QLatin1String(text), times); }
    QString url(const QString &route) const { return m_service.url(route); }

    HttpReply get(const QString &route, const QStringList &extra = {})
    {
        return curlRequest(extra + QStringList{url(route)});
    }

    HttpReply xmlRpcCall(const QByteArray &body, const QStringList &extra = {})
    {
        return curlRequest(QStringList{"-X", "POST", "-H", "Content-Type: text/xml", "--data-binary",
                                       QString::fromUtf8(body)}
                           + extra + QStringList{url("/RPC2")});
    }

    std::unique_ptr<Pending> python(const QString &method)
    {
        return std::make_unique<Pending>("python3", QStringList{path("rpc.py"), url("/RPC2"), method});
    }

    std::unique_ptr<Pending> poll(const QStringList &extra = {})
    {
        return std::make_unique<Pending>("curl", QStringList{"-sS", "-i"} + extra + QStringList{url("/vumo/events/")});
    }

    // The chunks the test plug-in has seen.
    QJsonArray chunks() { return QJsonDocument::fromJson(get("/test/chunks").body).array(); }

    // Waits until the daemon's provider lists this many cards.
    bool waitForCards(int count)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            if (QJsonDocument::fromJson(get("/vumo/card/").body).object().value("cards").toArray().size() == count)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    void insert(const char *fixture)
    {
        card = std::make_unique<virtualcard::VpcdCard>(smartcardtest::fixtureImage(fixture), virtualcard::VpcdCard::firstPort);
        ASSERT_TRUE(card->insert());
        ASSERT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, true));
    }

    void remove()
    {
        card->remove();
        ASSERT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false));
    }

    std::unique_ptr<virtualcard::VpcdCard> card;

private:
    ServiceProcess m_service;
};

QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

QJsonObject cardReady(const QByteArray &eventText)
{
    return json(eventText).value("data").toObject().value("card_ready").toObject();
}

} // namespace

TEST_F(VumoRoutesTest, ReadersCardsAndRoutesWithoutACard)
{
    HttpReply reply = get("/vumo/reader/");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    const QJsonArray readers = json(reply.body).value("readers").toArray();
    ASSERT_EQ(readers.size(), 2) << reply.body.constData();
    EXPECT_EQ(readers.at(0).toObject().value("name").toString(), smartcardtest::slot0);
    EXPECT_EQ(readers.at(1).toObject().value("name").toString(), smartcardtest::slot1);
    EXPECT_EQ(readers.at(0).toObject().value("cls").toInt(), 3);
    // The members in the message's order: name, host, cls.
    EXPECT_TRUE(reply.body.startsWith("{\"readers\":[{\"name\":")) << reply.body.constData();

    reply = get("/vumo/card/");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{\"cards\":[]}");
    // No token on this machine.
    EXPECT_EQ(get("/vumo/token/").body, "{\"list\":[]}");

    // Targets that are not exactly a route reach no controller.
    for (const QStringList &request :
         {QStringList{"/vumo/card"}, QStringList{"/vumo/card/?x=1"}, QStringList{"/VUMO/CARD/"},
          QStringList{"/vumo/reader/", "-X", "POST"}, QStringList{"/vumo/events"},
          QStringList{"/vumo/events/", "-H", "Content-Type: application/json; charset=utf-8"},
          QStringList{"/RPC2", "-X", "GET"}}) {
        reply = get(request.first(), request.mid(1));
        EXPECT_EQ(reply.status, 404) << request.join(' ').toStdString();
        EXPECT_EQ(reply.body, "Not found.") << request.join(' ').toStdString();
    }
    // Without the XML content type the endpoint is not reached.
    reply = curlRequest({"-X", "POST", "--data-binary", "<methodCall/>", "-H", "Content-Type:", url("/RPC2")});
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "Not found.");

    // The card list over XML-RPC: an empty array, with the session cookie.
    reply = xmlRpcCall("<?xml version=\"1.0\"?><methodCall><methodName>w8crm.getCards</methodName>"
                       "<params/></methodCall>");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "text/xml");
    EXPECT_TRUE(reply.header("Set-Cookie").startsWith("SessionID=")) << reply.header("Set-Cookie").constData();
    std::unique_ptr<Pending> client = python("w8crm.getCards");
    ASSERT_TRUE(client->finished(20000));
    EXPECT_EQ(QJsonDocument::fromJson(client->output()).array(), QJsonArray()) << client->output().constData();

    // Unknown methods, named as received.
    for (const QByteArray &name : {QByteArray("W8crm.getCards"), QByteArray(" w8crm.getCards"), QByteArray()}) {
        reply = xmlRpcCall("<?xml version=\"1.0\"?><methodCall><methodName>" + name
                           + "</methodName><params/></methodCall>");
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(reply.body, "Method not implemented, " + name);
        EXPECT_FALSE(reply.hasHeader("Set-Cookie"));
        EXPECT_FALSE(reply.hasHeader("Content-Type"));
    }
    client = python("w8crm.noSuchMethod");
    ASSERT_TRUE(client->finished(20000));
    EXPECT_EQ(json(client->output()).value("status").toInt(), 404) << client->output().constData();
}

TEST_F(VumoRoutesTest, InsuranceCardReachesPollsRpcAndBus)
{
    // Two clients of the long poll with their own sessions, one without a
    // cookie, and an XML-RPC listener.
    std::unique_ptr<Pending> first = poll({"-H", "Cookie: SessionID=clientA0000000000000000000000000"});
    std::unique_ptr<Pending> second = poll({"-H", "Cookie: SessionID=clientB0000000000000000000000000"});
    std::unique_ptr<Pending> anonymous = poll();
    std::unique_ptr<Pending> listener = python("w8crm.listenEvents");
    // They must wait before the card comes: an event before they wait is not
    // theirs.
    ASSERT_TRUE(waitForLog("New session", 3));
    ASSERT_TRUE(waitForLog("RPC call on method: \"w8crm.listenEvents\"", 1));
    EXPECT_FALSE(first->finished(0));

    insert("insurance-card-gen1.json");
    ASSERT_TRUE(first->finished(20000)) << log().toStdString();
    ASSERT_TRUE(second->finished(20000));
    ASSERT_TRUE(anonymous->finished(20000));
    ASSERT_TRUE(listener->finished(20000));

    for (Pending *client : {first.get(), second.get(), anonymous.get()}) {
        EXPECT_TRUE(client->headers().contains("Content-Type: application/json"));
        EXPECT_EQ(json(client->body()).value("crm_event_type").toInt(), 1) << client->output().constData();
        const QJsonObject event = cardReady(client->body());
        EXPECT_EQ(event.value("card_event_type").toInt(), 1);
        EXPECT_EQ(event.value("card").toObject().value("type").toInt(), 1);
        EXPECT_TRUE(event.value("card").toObject().value("data").toObject().value("pdc_data").toObject()
                        .value("adminData").toString().startsWith("<?xml"));
    }
    // Every client learns its session, a new one included.
    EXPECT_TRUE(first->headers().contains("Set-Cookie: SessionID=clientA0000000000000000000000000;")) << first->headers().constData();
    EXPECT_TRUE(anonymous->headers().contains("Set-Cookie: SessionID=")) << anonymous->headers().constData();

    const QJsonObject cardData = json(listener->output()).value("cardData").toObject();
    EXPECT_EQ(cardData.value("event").toString(), "insert") << listener->output().constData();
    EXPECT_EQ(cardData.value("cardType").toString(), "PDC1");
    EXPECT_EQ(cardData.value("reader").toObject().value("class").toString(), "ReaderClass_Class2");
    EXPECT_EQ(cardData.value("reader").toObject().value("name").toString(), smartcardtest::slot0);
    // The document travels as a CDATA section, which the client unwraps.
    EXPECT_TRUE(cardData.value("data").toObject().value("adminData").toString().startsWith("<?xml"));

    // The card in the lists.
    ASSERT_TRUE(waitForCards(1));
    const QJsonObject listed = json(get("/vumo/card/").body).value("cards").toArray().at(0).toObject();
    EXPECT_EQ(listed.value("type").toInt(), 1);
    EXPECT_EQ(listed.value("reader").toObject().value("name").toString(), smartcardtest::slot0);
    std::unique_ptr<Pending> cards = python("w8crm.getCards");
    ASSERT_TRUE(cards->finished(20000));
    const QJsonObject rpcCard = QJsonDocument::fromJson(cards->output()).array().at(0).toObject();
    EXPECT_EQ(rpcCard.value("cardType").toString(), "CardType_PDC1") << cards->output().constData();
    EXPECT_EQ(rpcCard.value("reader").toObject().value("class").toInt(), 3);
    EXPECT_TRUE(rpcCard.value("data").toObject().value("adminData").toString().startsWith("<?xml"));

    // A known session keeps its client: the next poll of clientA gets the
    // removal.
    first = poll({"-H", "Cookie: SessionID=clientA0000000000000000000000000"});
    QThread::msleep(1000);
    remove();
    ASSERT_TRUE(first->finished(20000));
    EXPECT_EQ(cardReady(first->body()).value("card_event_type").toInt(), 2) << first->output().constData();

    // The bus saw, per event, the card chunk and the context updates.
    QJsonArray seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        seen = QJsonArray();
        for (const QJsonValue &chunk : chunks())
            if (chunk.toObject().value("source").toString() == "Vumo"
                || chunk.toObject().value("source").toString() == "j4-plugin-vumo")
                seen.append(chunk);
        if (seen.size() >= 5)
            break;
        QThread::msleep(100);
    }
    ASSERT_EQ(seen.size(), 5) << QJsonDocument(seen).toJson().constData();
    const QJsonObject inserted = seen.at(0).toObject();
    EXPECT_EQ(inserted.value("event").toString(), "card-inserted");
    EXPECT_EQ(inserted.value("content").toString(), "card-admin-content");
    EXPECT_EQ(inserted.value("version").toString(), "1.0.0");
    EXPECT_EQ(inserted.value("reader").toString(), smartcardtest::slot0);
    EXPECT_TRUE(inserted.value("data").toString().startsWith("<?xml"));
    const QJsonObject update = seen.at(1).toObject();
    EXPECT_EQ(update.value("exchange").toString(), "vumo-context-rpc-update");
    EXPECT_EQ(update.value("body").toObject().value("_id").toString(), "*");
    const QJsonArray content = update.value("body").toObject().value("currentCardContent").toArray();
    ASSERT_EQ(content.size(), 3);
    EXPECT_EQ(content.at(0).toObject().value("resourceType").toString(), "Patient");
    EXPECT_EQ(content.at(1).toObject().value("resourceType").toString(), "Organization");
    EXPECT_EQ(content.at(2).toObject().value("resourceType").toString(), "Coverage");
    const QJsonObject matching = seen.at(2).toObject();
    EXPECT_EQ(matching.value("exchange").toString(), "vumo-context-add-matching-items");
    EXPECT_EQ(matching.value("body").toObject().value("filter").toObject(), QJsonObject());
    EXPECT_EQ(matching.value("body").toObject().value("matchingItems").toObject().value("type").toString(),
              "collection");
    EXPECT_EQ(seen.at(3).toObject().value("event").toString(), "card-removed");
    EXPECT_EQ(seen.at(4).toObject().value("body").toObject().value("currentCardContent").toArray(), QJsonArray());
}
