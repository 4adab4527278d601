// The service under faults: clients that leave mid-poll, many clients at
// once, a card pulled in the middle of its read, pcscd restarted.
#include "endtoendsupport.h"
#include "pcsctestsupport.h"

#include <testsupport/qtprinters.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

using namespace endtoend;
using testsupport::PendingCurl;

namespace {

class Faults : public ServiceTest
{
protected:
    void TearDown() override { smartcardtest::testServices(QStringLiteral("resume")); }

    // The card road still works: a whole card reaches the context.
    void expectCardArrives(Follower &follower)
    {
        virtualcard::VpcdCard card(smartcardtest::fixtureImage("insurance-card-gen2.json"),
                                   virtualcard::VpcdCard::firstPort);
        ASSERT_TRUE(card.insert());
        EXPECT_FALSE(follower.waitFor([](const QJsonObject &c) { return cardContentTypes(c) == insuranceCardTypes; }).isEmpty())
            << service.log().toStdString();
        card.remove();
        EXPECT_FALSE(follower.waitFor([](const QJsonObject &c) { return cardContentTypes(c).isEmpty(); }).isEmpty());
    }
};

// A long poll on a raw socket: many of them cost one process.
class RawPoll
{
public:
    RawPoll(quint16 port, const QByteArray &request)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.write(request);
    }
    // A whole answer: headers and as much body as they announce.
    bool answered() const
    {
        const int end = m_received.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        for (const QByteArray &line : m_received.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                return m_received.size() - end - 4 >= line.mid(15).trimmed().toInt();
        }
        return false;
    }
    void read() { m_received += m_socket.readAll(); }
    QByteArray received() const { return m_received; }
    void abort() { m_socket.abort(); }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

TEST_F(Faults, ClientsLeavingMidPollAndTwoHundredWaitingLoseNothing)
{
    const QString id = service.createContext(R"({"input": "first"})");
    const QString other = service.createContext(R"({"input": "second"})");
    ASSERT_FALSE(id.isEmpty());

    // Clients of every long poll go away while they wait.
    std::vector<std::unique_ptr<PendingCurl>> leaving;
    for (int i = 0; i < 5; ++i) {
        leaving.emplace_back(new PendingCurl({QStringLiteral("-H"), QStringLiteral("Prefer: wait=$.patient"),
                                              service.url("/context/" + id + "/event")}));
        leaving.emplace_back(new PendingCurl({service.url(QStringLiteral("/vumo/events/"))}));
        leaving.emplace_back(new PendingCurl({service.url(QStringLiteral("/message/event"))}));
    }
    ASSERT_TRUE(service.waitForLog(QStringLiteral("New session"), 5));
    for (auto &client : leaving)
        client->cancel();
    // Raw sockets that send half a request and vanish.
    for (int i = 0; i < 5; ++i) {
        RawPoll half(service.port(), "GET /context/" + id.toUtf8() + "/event HTTP/1.1\r\nHost: x\r\n");
        QCoreApplication::processEvents();
        half.abort();
    }

    // 200 followers wait for a patient at once.
    const QByteArray request = "GET /context/" + id.toUtf8()
                               + "/event HTTP/1.1\r\nHost: 127.0.0.1\r\nPrefer: wait=$.patient\r\n\r\n";
    std::vector<std::unique_ptr<RawPoll>> waiting;
    for (int i = 0; i < 200; ++i)
        waiting.emplace_back(new RawPoll(service.port(), request));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (auto &poll : waiting) {
        poll->read();
        EXPECT_TRUE(poll->received().isEmpty()) << poll->received().constData();
    }

    // The service keeps answering meanwhile.
    EXPECT_EQ(service.request("GET", "/vumo/reader/").status, 200);
    EXPECT_EQ(service.context(other).value("input").toString(), "second");

    ASSERT_EQ(service.request("PUT", "/context/" + id, R"({"patient": {"id": "P1"}})").status, 200);
    timer.restart();
    int answered = 0;
    while (timer.elapsed() < 60000 && answered < int(waiting.size())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        answered = 0;
        for (auto &poll : waiting) {
            poll->read();
            answered += poll->answered() ? 1 : 0;
        }
    }
    ASSERT_EQ(answered, 200);
    for (auto &poll : waiting) {
        const QByteArray received = poll->received();
        EXPECT_TRUE(received.startsWith("HTTP/1.1 200")) << received.constData();
        const QJsonObject context = QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4)).object();
        EXPECT_EQ(context.value("patient").toObject().value("id").toString(), "P1");
        EXPECT_EQ(context.value("input").toString(), "first");
    }

    // Nothing was lost.
    EXPECT_EQ(service.context(id).value("patient").toObject().value("id").toString(), "P1");
    EXPECT_EQ(service.context(other).value("input").toString(), "second");
    EXPECT_TRUE(service.isRunning()) << service.log().toStdString();
}

// A card pulled in the middle of its read, then pcscd restarted. vpcd keeps
// a slot whose card vanished during a command looking occupied until its
// connection is closed, so the restart also frees the slot for the next card.
TEST_F(Faults, CardPulledDuringItsReadThenPcscdRestarted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "restarting pcscd needs root";
    const QString id = service.createContext(R"({"input": "kept"})");
    Follower follower(service, id);
    ASSERT_FALSE(follower.waitFor([](const QJsonObject &) { return true; }).isEmpty());

    {
        virtualcard::VpcdCard pulled(smartcardtest::fixtureImage("insurance-card-gen1.json"),
                                     virtualcard::VpcdCard::firstPort);
        pulled.pullAtCommand(1);
        ASSERT_TRUE(pulled.insert());
        QElapsedTimer timer;
        timer.start();
        while (pulled.isInserted() && timer.elapsed() < 10000)
            QThread::msleep(20);
        EXPECT_FALSE(pulled.isInserted()) << "the read did not reach the pull";
        EXPECT_EQ(service.request("GET", "/vumo/reader/").status, 200);
        EXPECT_TRUE(service.waitForLog(QStringLiteral("could not be read"))) << service.log().toStdString();
        // What reached the context is never a part of the card.
        const QJsonObject context = service.context(id);
        EXPECT_EQ(context.value("input").toString(), "kept");
        const QStringList types = cardContentTypes(context);
        EXPECT_TRUE(types.isEmpty() || types == insuranceCardTypes) << types.join(',').toStdString();
    }

    ASSERT_TRUE(smartcardtest::testServices(QStringLiteral("halt")));
    // Without pcscd the service answers; the reader list goes empty.
    QElapsedTimer timer;
    timer.start();
    QByteArray readers;
    while (timer.elapsed() < 20000) {
        const testsupport::HttpReply reply = service.request("GET", "/vumo/reader/");
        EXPECT_EQ(reply.status, 200);
        readers = reply.body;
        if (QJsonDocument::fromJson(readers).object().value("readers").toArray().isEmpty())
            break;
        QThread::msleep(200);
    }
    EXPECT_TRUE(QJsonDocument::fromJson(readers).object().value("readers").toArray().isEmpty()) << readers.constData();
    EXPECT_EQ(service.context(id).value("input").toString(), "kept");

    ASSERT_TRUE(smartcardtest::testServices(QStringLiteral("resume")));
    timer.restart();
    while (timer.elapsed() < 30000
           && QJsonDocument::fromJson(service.request("GET", "/vumo/reader/").body)
                  .object().value("readers").toArray().isEmpty())
        QThread::msleep(200);
    ASSERT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false));
    // The card road works again: a whole card reaches the context and leaves.
    expectCardArrives(follower);
    EXPECT_EQ(service.context(id).value("input").toString(), "kept");
    EXPECT_TRUE(service.isRunning()) << service.log().toStdString();
}

} // namespace
