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

#include <memory>
#include <vector>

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
};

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
        service.stop();
        const QDir conf = QFileInfo(service.authorityFile()).dir();
        for (const char *name : {"vumo-service.key", "vumo-service.crt", "vumo-service-ca.crt"})
            ASSERT_TRUE(QFile::remove(conf.filePath(name))) << name;
        QString why;
        ASSERT_TRUE(service.start(&why)) << why.toStdString();
        ASSERT_NE(fingerprint(), before);
        before = fingerprint();

        testsupport::LogCapture log;
        if (renewal == 2) {
            // Requests under way together: those whose handshake failed too,
            // or that the dropped connections ended, are sent again as well.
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
    }
}
