// Long-poll sessions by cookie, with requests from curl to a real server.
#include "vumotestsupport.h"

#include "controller/sessioncollection.h"
#include "crm.pb.h"

#include <http/httpserver.h>
#include <testsupport/curl.h>
#include <testsupport/logcapture.h>

#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace vumotest;
using MessagePtr = QSharedPointer<google::protobuf::Message>;

namespace {

MessagePtr event(int id)
{
    auto *crmEvent = new CrmEvent;
    crmEvent->mutable_data()->mutable_card_ready()->mutable_card()->set_id(quint64(id));
    return MessagePtr(crmEvent);
}

// A key of the form the service issues: the word, padded to 32 characters.
QByteArray key(const char *word)
{
    return QByteArray(word).leftJustified(32, '0');
}

// The events' card ids in the order the session gives them out; 0 for null.
QList<int> drain(Session &session)
{
    QList<int> ids;
    for (;;) {
        const MessagePtr message = session.popMessage();
        if (!message)
            break;
        ids.append(int(static_cast<CrmEvent *>(message.data())->data().card_ready().card().id()));
    }
    return ids;
}

class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override { start(SessionCollection::DefaultIdleTimeout); }

    void start(qint64 idleTimeout, int maxQueued = Session::DefaultMaxQueuedMessages)
    {
        collection = std::make_unique<SessionCollection>(idleTimeout, maxQueued);
        server = std::make_unique<http::HttpServer>();
        QObject::connect(server.get(), &http::HttpServer::newRequest, server.get(),
                         [this](QSharedPointer<http::server::Request> request,
                                QSharedPointer<http::server::Response> response) {
                             const QSharedPointer<Session> session = collection->getSession(request);
                             served.append(session);
                             listed = keys();
                             collection->processSession(*session, response);
                             response->end(session->getKey().toUtf8());
                         });
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
    }

    // One request with this Cookie header (none when null); the Set-Cookie
    // header of the answer.
    QString request(const QByteArray &cookie = QByteArray())
    {
        QStringList arguments;
        if (!cookie.isNull())
            arguments << QStringLiteral("-H") << QStringLiteral("Cookie: %1").arg(QString::fromUtf8(cookie));
        arguments << QStringLiteral("http://127.0.0.1:%1/vumo/events/").arg(server->serverPort());
        const int before = served.size();
        const testsupport::HttpReply reply = testsupport::curlRequest(arguments);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(served.size(), before + 1);
        EXPECT_EQ(reply.body, served.last()->getKey().toUtf8());
        return QString::fromUtf8(reply.header("Set-Cookie"));
    }

    QStringList keys()
    {
        QStringList result;
        for (const QSharedPointer<Session> &session : collection->getSessions())
            result << session->getKey();
        return result;
    }

    std::unique_ptr<SessionCollection> collection;
    std::unique_ptr<http::HttpServer> server;
    QList<QSharedPointer<Session>> served;
    // The live sessions as the last request was served.
    QStringList listed;
};

TEST_F(SessionTest, RequestsWithoutCookieGetNewRandomKeys)
{
    const QRegularExpression cookie(QStringLiteral("^SessionID=([A-Za-z0-9]{32});$"));
    const QRegularExpressionMatch first = cookie.match(request());
    const QRegularExpressionMatch second = cookie.match(request());
    ASSERT_TRUE(first.hasMatch());
    ASSERT_TRUE(second.hasMatch());
    EXPECT_NE(first.captured(1), second.captured(1));
    EXPECT_NE(served.at(0), served.at(1));
    EXPECT_EQ(collection->getSessions().size(), 2);

    // Coming back with the cookie finds the same session, whose cookie stays.
    const QByteArray again = first.captured(0).chopped(1).toUtf8();
    EXPECT_EQ(request(again), first.captured(0));
    EXPECT_EQ(served.at(2), served.at(0));
}

TEST_F(SessionTest, KeyFromTheCookieHeaderOnlyInTheFormIssued)
{
    struct Case
    {
        QByteArray cookie;
        QByteArray key; // empty: a generated one
    };
    const Case cases[] = {
        {"theme=dark; SessionID=" + key("abc123") + "; lang=de", key("abc123")},
        {"SessionID=" + key("q"), key("q")},
        {"SessionID=" + key("q") + " ;x=1", key("q")},
        {"MySessionID=" + key("xyz"), {}},
        {"SessionID=abc123", {}},
        {"SessionID=" + key("abc").left(31), {}},
        {"SessionID=" + key("abc") + "d", {}},
        {"SessionID=" + key("abc") + "-def", {}},
        {"SessionID=" + QByteArray(64, 'k'), {}},
        // As long as the header limit lets through.
        {"SessionID=" + QByteArray(64000, 'k'), {}},
        {"SessionID=", {}},
        {"SessionID=;x=1", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cookie.left(80).toStdString());
        const QString setCookie = request(c.cookie);
        if (c.key.isEmpty()) {
            EXPECT_EQ(served.last()->getKey().size(), 32);
            EXPECT_NE(served.last()->getKey().toUtf8(), c.cookie.mid(c.cookie.indexOf('=') + 1, 32));
        } else {
            EXPECT_EQ(served.last()->getKey().toUtf8(), c.key);
            EXPECT_EQ(setCookie, QStringLiteral("SessionID=%1;").arg(QString::fromUtf8(c.key)));
            // The same header finds the same session object.
            request(c.cookie);
            EXPECT_EQ(served.last(), served.at(served.size() - 2));
        }
    }
}

TEST_F(SessionTest, SessionsInKeyOrderEachWithItsOwnQueue)
{
    for (const char *word : {"b", "B", "ab", "1", "a"})
        request("SessionID=" + key(word));
    EXPECT_EQ(keys(), (QStringList{key("1"), key("B"), key("a"), key("ab"), key("b")}));

    const MessagePtr a = event(1);
    const MessagePtr b = event(2);
    for (const QSharedPointer<Session> &session : collection->getSessions()) {
        session->pushMessage(a);
        session->pushMessage(b);
    }
    const QVector<QSharedPointer<Session>> sessions = collection->getSessions();
    EXPECT_EQ(sessions.first()->popMessage(), a);
    EXPECT_EQ(sessions.first()->popMessage(), b);
    EXPECT_FALSE(sessions.first()->popMessage());
    // The second client still has both: the same events, shared.
    EXPECT_EQ(sessions.at(1)->popMessage(), a);
    EXPECT_EQ(drain(*sessions.at(1)), QList<int>{2});
}

TEST(Session, SignalsEachPushAfterTheMessageIsQueued)
{
    Session session(QStringLiteral("k"));
    EXPECT_FALSE(session.popMessage());
    QList<int> poppedInSlot;
    QObject::connect(&session, &Session::messagesUpdated, [&] { poppedInSlot += drain(session); });
    session.pushMessage(event(1));
    session.pushMessage(event(2));
    EXPECT_EQ(poppedInSlot, (QList<int>{1, 2}));
}

TEST(Session, FullQueueDropsTheOldestEvent)
{
    testsupport::LogCapture log;
    Session session(QStringLiteral("k"), 3);
    for (int id = 1; id <= 5; ++id)
        session.pushMessage(event(id));
    EXPECT_EQ(drain(session), (QList<int>{3, 4, 5}));
    EXPECT_EQ(log.count(QStringLiteral("dropped its oldest event"), QStringLiteral("ch.orlaxe.vumo-service.vumo.session")), 2);
}

TEST_F(SessionTest, IdleSessionsExpireUnlessARequestWaits)
{
    start(1000);
    request("SessionID=" + key("gone"));
    request("SessionID=" + key("waiting"));
    served.first()->pushMessage(event(1));
    // A long poll of this client is waiting for its next event.
    QObject waiter;
    QObject::connect(served.last().data(), &Session::messagesUpdated, &waiter, [] {});
    QThread::msleep(1100);

    EXPECT_EQ(keys(), QStringList{key("waiting")});
    // The client that comes back late starts over with an empty queue; its
    // new session is listed beside the waiting one (as it was served: a
    // listing afterwards could come after the idle timeout on a busy machine).
    request("SessionID=" + key("gone"));
    EXPECT_NE(served.last(), served.first());
    EXPECT_FALSE(served.last()->popMessage());
    EXPECT_EQ(listed, (QStringList{key("gone"), key("waiting")}));
}

TEST_F(SessionTest, ClientsThatComeBackKeepTheirSession)
{
    start(60 * 60 * 1000);
    request("SessionID=" + key("stays"));
    QThread::msleep(20);
    request("SessionID=" + key("stays"));
    EXPECT_EQ(served.first(), served.last());
    EXPECT_EQ(keys(), QStringList{key("stays")});
}

} // namespace
