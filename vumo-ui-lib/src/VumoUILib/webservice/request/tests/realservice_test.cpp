// The requests against the real context plug-in in the daemon over HTTPS.
#include "requesttest.h"

#include <VumoUILib/webservice/localservice.h>
#include <VumoUILib/webservice/request/createcontext.h>
#include <VumoUILib/webservice/request/getcontext.h>
#include <VumoUILib/webservice/request/getcontextevent.h>
#include <VumoUILib/webservice/request/publishcredentials.h>
#include <VumoUILib/webservice/request/setcontext.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace webservice::request;
using requesttest::Recorder;
using requesttest::waitUntil;
using testsupport::ServiceProcess;

namespace {

class RealServiceTest : public requesttest::ServiceTest
{
protected:
    RealServiceTest() : ServiceTest(ServiceProcess::ContextPlugin | ServiceProcess::TestPlugin) {}

    template<typename Request>
    QStringList outcome(Request *request)
    {
        Recorder recorder(request);
        request->send();
        EXPECT_TRUE(recorder.waitForEnd());
        return recorder.lines();
    }

    QString createContext()
    {
        auto *request = new CreateContext(base(), QJsonDocument(QJsonObject{{"matchingItems", QJsonArray()},
                                                                            {"patient", QJsonValue::Null},
                                                                            {"input", ""}}),
                                          &manager, nullptr);
        QString id;
        QObject::connect(request, &CreateContext::done, [&id](const QJsonObject &answer) {
            id = answer.value("_id").toString();
        });
        request->send();
        request->waitForFinished(20000);
        return id;
    }

    static QJsonObject object(const QString &line) { return QJsonDocument::fromJson(line.mid(5).toUtf8()).object(); }

    // The service made a new authority: its identity files removed, then
    // started again on the same port.
    void renewAuthority()
    {
        service.stop();
        const QDir conf = QFileInfo(service.authorityFile()).dir();
        for (const char *name : {"vumo-service.key", "vumo-service.crt", "vumo-service-ca.crt"})
            ASSERT_TRUE(QFile::remove(conf.filePath(name))) << name;
        QString why;
        ASSERT_TRUE(service.start(&why)) << why.toStdString();
    }
};

// A relay in a thread of its own from an address of the loopback to the
// service: what the client sends goes on at once, what the service answers
// waits until release(), so that a client's handshake stops before it has
// seen the service's certificate.
class HeldRelay
{
public:
    HeldRelay(const char *address, quint16 port) : m_port(port)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &local.sin_addr);
        m_listening = ::bind(m_listener, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
                      && ::listen(m_listener, 8) == 0 && ::pipe2(m_wake, O_CLOEXEC) == 0;
        if (m_listening)
            m_thread = std::thread([this] { run(); });
    }
    ~HeldRelay()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            (void)::write(m_wake[1], "x", 1);
            m_thread.join();
        }
        for (const Link &link : m_links) {
            ::close(link.client);
            ::close(link.server);
        }
        ::close(m_listener);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    bool listening() const { return m_listening; }
    // The service has answered a client, and the answer waits.
    bool holding() const { return m_held > 0; }
    void release()
    {
        m_released = true;
        (void)::write(m_wake[1], "x", 1);
    }
    // Everything held has reached the clients.
    bool flushed() const { return m_released && m_held == 0; }

private:
    struct Link
    {
        int client;
        int server;
        QByteArray held; // the service's answer, not yet passed on
    };

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> watched{{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            for (const Link &link : m_links) {
                watched.push_back({link.client, POLLIN, 0});
                watched.push_back({link.server, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), 100) < 0)
                continue;
            if (watched[1].revents) {
                char drained[16];
                (void)::read(m_wake[0], drained, sizeof drained);
            }
            // A link accepted now waits for the next round.
            const std::size_t polled = m_links.size();
            if (watched[0].revents & POLLIN)
                accept();
            for (std::size_t i = 0; i < polled; ++i) {
                Link &link = m_links[i];
                char buffer[16384];
                if (watched[2 + 2 * i].revents & (POLLIN | POLLHUP)) {
                    const ssize_t got = ::read(link.client, buffer, sizeof buffer);
                    if (got > 0)
                        (void)::write(link.server, buffer, size_t(got));
                    else
                        ::shutdown(link.server, SHUT_WR);
                }
                if (watched[3 + 2 * i].revents & (POLLIN | POLLHUP)) {
                    const ssize_t got = ::read(link.server, buffer, sizeof buffer);
                    if (got > 0 && m_released && link.held.isEmpty()) {
                        // Nothing is held back any more: what comes later
                        // passes at once, and what was held stays flushed.
                        (void)::write(link.client, buffer, size_t(got));
                    } else if (got > 0) {
                        link.held.append(buffer, int(got));
                        ++m_held;
                    } else {
                        ::shutdown(link.client, SHUT_WR);
                    }
                }
                if (m_released && !link.held.isEmpty()) {
                    (void)::write(link.client, link.held.constData(), size_t(link.held.size()));
                    link.held.clear();
                    m_held = 0;
                }
            }
        }
    }

    void accept()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in remote = {};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(m_port);
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(server, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        m_links.push_back({client, server, QByteArray()});
    }

    quint16 m_port;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    bool m_listening = false;
    std::vector<Link> m_links;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::atomic<int> m_held{0};
};

// Calls the hook on this thread, once, when a message holding the text is
// logged, before the code that logs it goes on; every message goes on to the
// handler installed before.
class LogHook
{
public:
    LogHook(const QString &text, std::function<void()> hook)
    {
        s_text = text;
        s_hook = std::move(hook);
        s_previous = qInstallMessageHandler(&handle);
    }
    ~LogHook()
    {
        qInstallMessageHandler(s_previous);
        s_hook = nullptr;
    }
    LogHook(const LogHook &) = delete;
    LogHook &operator=(const LogHook &) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_previous)
            s_previous(type, context, message);
        if (s_hook && message.contains(s_text)) {
            const std::function<void()> hook = std::move(s_hook);
            s_hook = nullptr;
            hook();
        }
    }

    static inline QString s_text;
    static inline std::function<void()> s_hook;
    static inline QtMessageHandler s_previous = nullptr;
};

// The replies under the manager, its own and those of managers below it.
QList<QNetworkReply *> repliesOf(const QNetworkAccessManager &manager)
{
    return manager.findChildren<QNetworkReply *>();
}

} // namespace

TEST_F(RealServiceTest, CreateUpdateAndRead)
{
    const QString id = createContext();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{16}$").match(id).hasMatch()) << id.toStdString();

    // A new id is created (201), then merged into (200); both are success.
    const QJsonObject patient{{"resourceType", "Patient"}, {"id", "P1"}};
    QStringList lines = outcome(new SetContext(base(), "fresh", QJsonDocument(QJsonObject{{"patient", patient}}),
                                               &manager, nullptr));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(object(lines.first()), (QJsonObject{{"patient", patient}}));
    lines = outcome(new SetContext(base(), "fresh", QJsonDocument(QJsonObject{{"input", "Muster"}}), &manager, nullptr));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(object(lines.first()).value("patient").toObject(), patient);
    EXPECT_EQ(object(lines.first()).value("input").toString(), "Muster");

    const QJsonObject read = (new GetContext(base(), "fresh", &manager, nullptr))->execute();
    EXPECT_EQ(read.value("patient").toObject(), patient);
    EXPECT_EQ(read.value("input").toString(), "Muster");

    // An unknown context is answered 404 with an empty body.
    lines = outcome(new GetContext(base(), "unknown", &manager, nullptr));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains("server replied")) << lines.first().toStdString();

    // Once the service is gone, the synchronous read gives {}.
    service.stop();
    EXPECT_EQ((new GetContext(base(), id, &manager, nullptr))->execute(), QJsonObject());
}

TEST_F(RealServiceTest, EventLongPoll)
{
    const QString id = createContext();
    ASSERT_FALSE(id.isEmpty());

    // The first poll of this follower is answered at once.
    QStringList lines = outcome(new GetContextEvent(base(), id, &manager, nullptr));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(object(lines.first()).value("_id").toString(), id);

    // The second one, the same follower by the manager's cookie, waits for a change.
    const int waiting = service.log().count("Current context has already been sent. Wait for change...");
    auto *poll = new GetContextEvent(base(), id, &manager, nullptr);
    Recorder recorder(poll);
    poll->send();
    ASSERT_TRUE(waitUntil([&] {
        return service.log().count("Current context has already been sent. Wait for change...") > waiting;
    }));
    EXPECT_TRUE(recorder.events().isEmpty());
    EXPECT_EQ(service.request("PUT", "/context/" + id, R"({"patient": {"id": "P2"}})").status, 200);
    ASSERT_TRUE(recorder.waitForEnd());
    ASSERT_EQ(recorder.lines().size(), 1);
    EXPECT_EQ(object(recorder.lines().first()).value("patient").toObject().value("id").toString(), "P2");

    // The service stopped: two errors with the same text.
    service.stop();
    lines = outcome(new GetContextEvent(base(), id, &manager, nullptr));
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.at(0), lines.at(1));
    EXPECT_TRUE(lines.at(0).startsWith("error "));
}

TEST_F(RealServiceTest, PublishCredentials)
{
    const QString id = createContext();
    ASSERT_FALSE(id.isEmpty());
    testsupport::LogCapture log;

    QVector<structure::content::CredentialVariable> credentials(2);
    for (int i = 0; i < credentials.size(); ++i) {
        credentials[i].service = QStringLiteral("service%1").arg(i);
        credentials[i].id = QStringLiteral("user%1").arg(i);
        credentials[i].key = QStringLiteral("SECRETKEY%1").arg(i);
        credentials[i].keyPass = QStringLiteral("SECRETPASS%1").arg(i);
        credentials[i].token = QStringLiteral("SECRETTOKEN%1").arg(i);
    }
    QStringList lines = outcome(new PublishCredentials(base(), id, credentials, &manager, nullptr));
    EXPECT_EQ(lines, QStringList{"done {}"});

    const auto events = [this] {
        QStringList seen;
        for (const QJsonValue &chunk : QJsonDocument::fromJson(service.request("GET", "/test/chunks").body).array()) {
            const QJsonObject data = chunk.toObject().value("data").toObject();
            if (data.value("event").toString().contains("credential"))
                seen << data.value("event").toString() + ' ' + data.value("data").toObject().value("service").toString();
        }
        return seen;
    };
    const QStringList expected{"credentialreset-published ", "credential-published service0",
                               "credential-published service1"};
    EXPECT_TRUE(waitUntil([&] { return events() == expected; })) << events().join('\n').toStdString();

    // An empty id leaves a path no route takes.
    lines = outcome(new PublishCredentials(base(), QString(), credentials, &manager, nullptr));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains("server replied: Not Found")) << lines.first().toStdString();

    const QString daemonLog = service.log();
    EXPECT_FALSE(daemonLog.contains("SECRET")) << daemonLog.toStdString();
    EXPECT_FALSE(log.contains("SECRET")) << log.dump().toStdString();
}

// The service made a new authority (its identity files removed, then
// restarted) while the library ran: the library's next request, over the
// manager that spoke to the old service, gets through without a restart.
TEST_F(RealServiceTest, FollowsARenewedAuthority)
{
    setUserSetting(webservice::localServicePortKey(), service.port());
    ASSERT_FALSE(createContext().isEmpty());
    const auto fingerprint = [this] {
        QFile file(service.authorityFile());
        return file.open(QIODevice::ReadOnly) ? QSslCertificate(file.readAll()).digest(QCryptographicHash::Sha256)
                                              : QByteArray();
    };
    QByteArray before = fingerprint();
    ASSERT_FALSE(before.isEmpty());

    for (int renewal = 1; renewal <= 2; ++renewal) {
        SCOPED_TRACE(renewal);
        ASSERT_NO_FATAL_FAILURE(renewAuthority());
        ASSERT_NE(fingerprint(), before);
        before = fingerprint();

        testsupport::LogCapture log;
        if (renewal == 2) {
            // Requests under way together: those whose handshakes failed
            // too, on the dropped connections, are sent again as well.
            std::vector<std::unique_ptr<Recorder>> recorders;
            for (int i = 0; i < 4; ++i) {
                auto *request = new GetContext(base(), "unknown", &manager, nullptr);
                recorders.push_back(std::make_unique<Recorder>(request));
                request->send();
            }
            for (const auto &recorder : recorders) {
                ASSERT_TRUE(recorder->waitForEnd());
                ASSERT_EQ(recorder->lines().size(), 1);
                EXPECT_TRUE(recorder->lines().first().contains("server replied"))
                    << recorder->lines().first().toStdString();
            }
        }
        // A body sent again is sent whole, and a read after it gets through too.
        const QString id = createContext();
        EXPECT_FALSE(id.isEmpty()) << log.dump().toStdString();
        const QStringList lines = outcome(new GetContext(base(), id, &manager, nullptr));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(object(lines.first()).value("_id").toString(), id) << lines.first().toStdString();
        EXPECT_EQ(log.count("The local service's certificate is not trusted; sending again"), 1) << log.dump().toStdString();
        // The requests whose handshakes failed beside it, or that the drop
        // ended, fail once each: nothing for Qt to warn of.
        EXPECT_EQ(log.count(QString(), "default"), 0) << log.dump().toStdString();
    }
}

// Dropping the connections for a renewed authority while another request is
// in its handshake: that request's certificate reaches this thread through a
// blocking call from the network thread, which must not find this thread
// waiting for it in turn. The certificate comes on its way once the request
// whose handshake failed is to be sent again, or already as that failure is
// logged, before the connections are dropped. The retried request gets
// through, and this thread keeps running meanwhile.
TEST_F(RealServiceTest, DroppingTheConnectionsNeverStopsThisThread)
{
    setUserSetting(webservice::localServicePortKey(), service.port());
    // The other request goes to the service through the relay, under a name
    // the library takes for the service's.
    setUserSetting(webservice::localServiceHostKey(), "127.0.0.2");
    ASSERT_FALSE(createContext().isEmpty());

    for (const bool asLogged : {false, true}) {
        SCOPED_TRACE(asLogged ? "as the failure is logged" : "once the request is to be sent again");
        ASSERT_NO_FATAL_FAILURE(renewAuthority());
        HeldRelay relay("127.0.0.2", service.port());
        ASSERT_TRUE(relay.listening());
        auto *other = new GetContext(base("127.0.0.2"), "unknown", &manager, nullptr);
        Recorder otherRecorder(other);
        other->send();
        ASSERT_TRUE(waitUntil([&] { return relay.holding(); }));

        bool released = false;
        const auto certificateOnItsWay = [&] {
            released = true;
            relay.release();
            // No event of this thread is handled meanwhile: the drop waits.
            QElapsedTimer waited;
            waited.start();
            while (!relay.flushed() && waited.elapsed() < 10000)
                QThread::msleep(5);
            // Long enough for the network thread to take the certificate up.
            QThread::msleep(300);
        };

        testsupport::LogCapture log;
        std::unique_ptr<LogHook> hook;
        if (asLogged)
            hook = std::make_unique<LogHook>("The local service's certificate is not trusted; sending again",
                                             certificateOnItsWay);
        const QList<QNetworkReply *> before = repliesOf(manager);
        auto *request = new GetContext(base(), "unknown", &manager, nullptr);
        Recorder recorder(request);
        request->send();
        QList<QNetworkReply *> sent = repliesOf(manager);
        for (QNetworkReply *reply : before)
            sent.removeAll(reply);
        ASSERT_EQ(sent.size(), 1);
        // Connected after the call's own handling of its end.
        if (!asLogged)
            QObject::connect(sent.first(), &QNetworkReply::finished, certificateOnItsWay);

        ASSERT_TRUE(recorder.waitForEnd());
        ASSERT_EQ(recorder.lines().size(), 1);
        EXPECT_TRUE(recorder.lines().first().contains("server replied")) << recorder.lines().first().toStdString();
        EXPECT_EQ(log.count("The local service's certificate is not trusted; sending again"), 1) << log.dump().toStdString();
        ASSERT_TRUE(released);
        EXPECT_TRUE(relay.flushed());
        EXPECT_TRUE(otherRecorder.waitForEnd());
        // The dropped connections' manager, whose end waits for its network
        // thread, went only once none of its requests was left for that
        // thread to hand to this one: never with one in its handshake.
        const QString closed =
            QStringLiteral("The replaced connections to the local service close after their last request.");
        EXPECT_TRUE(waitUntil([&] { return log.count(closed) == 1; })) << log.dump().toStdString();
        EXPECT_EQ(log.count(QString(), "default"), 0) << log.dump().toStdString();
    }
}
