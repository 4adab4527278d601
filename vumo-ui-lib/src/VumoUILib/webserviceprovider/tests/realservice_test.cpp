// The message loop and the credential publication against the real context
// plug-in in the daemon over HTTPS; the test plug-in feeds and watches its
// chunk bus.
#include "providertest.h"

#include <VumoUILib/webservice/request/createcontext.h>

#include <QJsonArray>
#include <QJsonDocument>

using providertest::Loop;
using providertest::outstanding;
using providertest::step;
using requesttest::waitUntil;

namespace {

const QString messagePath = "/message/event";
const QString providerCategory = "ch.orlaxe.vumo.vumoui.webserviceprovider";

class ProviderRealServiceTest : public requesttest::ServiceTest
{
protected:
    ProviderRealServiceTest()
        : ServiceTest(testsupport::ServiceProcess::ContextPlugin | testsupport::ServiceProcess::TestPlugin)
    {
    }

    QStringList credentialEvents() const { return testsupport::credentialEvents(service); }
};

Credential identifier(const QString &service, const QString &id)
{
    Credential credential;
    credential.setType(Credential::Identifier);
    credential.setService(service);
    credential.setPrimaryId(id);
    return credential;
}

} // namespace

TEST_F(ProviderRealServiceTest, MessagesArriveOnceAndTheirConsumptionContinuesTheLoop)
{
    testsupport::LogCapture log;
    WebServiceProvider provider(base());
    // The retry's pause, long enough to look at it armed.
    const int longPause = 3600 * 1000;
    provider.setLoopInterval(Loop::Messages, longPause);
    QList<QStringList> updates;
    QObject::connect(&provider, &WebServiceProvider::messageUpdateReceived, &provider,
                     [&updates](const structure::content::MessageUpdate &update) {
                         QStringList ids;
                         for (const structure::content::Message &message : update.messages)
                             ids << message.identifier();
                         updates << ids;
                     });
    QNetworkAccessManager *manager = provider.networkAccessManager();

    const QString waiting = "Wait for messages becoming available...";
    int waited = service.log().count(waiting);
    step(provider, "pollMessages");
    ASSERT_TRUE(waitUntil([&] { return service.log().count(waiting) > waited; }));

    const QByteArray chunk = R"({"source": "j4-plugin-adswiss", "exchange": "vumo-context-add-messages",
        "messages": [{"id": "m1", "title": "T1", "text": "x", "timestamp": "2024-03-01T10:00:00"},
                     {"id": "m2", "title": "T2", "text": "y", "timestamp": "2024-03-01T10:00:01"}]})";
    ASSERT_EQ(service.request("POST", "/test/chunks", chunk).status, 200);
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 1; }));
    // Nothing out and nothing scheduled until the listener answers.
    EXPECT_EQ(outstanding(manager, messagePath), 0);
    EXPECT_FALSE(provider.loopTimer(Loop::Messages).isActive());

    // The consumptions' answers bring the rest, then nothing: the next poll
    // goes out at once and waits, the store being empty.
    QStringList received = updates.last();
    waited = service.log().count(waiting);
    for (int round = 0; round < 5; ++round) {
        const int before = updates.size();
        provider.sendMessageConsumption({updates.last()});
        ASSERT_TRUE(waitUntil([&] { return updates.size() > before || outstanding(manager, messagePath) == 1; }));
        if (updates.size() == before)
            break;
        received += updates.last();
    }
    EXPECT_EQ(received, (QStringList{"m1", "m2"}));
    EXPECT_TRUE(log.contains(QtDebugMsg, "Empty message update received. Initialising polling for new messages...",
                             providerCategory));
    EXPECT_TRUE(waitUntil([&] { return service.log().count(waiting) > waited; }));
    EXPECT_FALSE(provider.loopTimer(Loop::Messages).isActive());

    // The service goes away under the poll: the outage starts with the
    // poll's failure and its reason, the one warning, and a poll follows
    // after the longPause. The stopping service either closes the held
    // connection or, when the client tries the request again on a new one,
    // refuses it: both are true reasons.
    service.stop();
    ASSERT_TRUE(waitUntil([&] { return outstanding(manager, messagePath) == 0; }));
    QStringList warnings;
    for (const testsupport::CapturedMessage &message : log.messages()) {
        if (message.type != QtDebugMsg && message.type != QtInfoMsg)
            warnings << message.category + ": " + message.text;
    }
    const QString outage = "ch.orlaxe.vumo.vumoui.pollmessageevent: Error encountered long polling messages. Reason: ";
    EXPECT_TRUE(warnings == QStringList{outage + "Connection refused"}
                || warnings == QStringList{outage + "Connection closed"})
        << warnings.join('\n').toStdString() << "\n"
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QtDebugMsg, "Received error receiving messages from service: ", providerCategory));
    EXPECT_TRUE(log.contains(QtDebugMsg, "Restarting polling of messages in 5 seconds.", providerCategory));
    EXPECT_TRUE(provider.loopTimer(Loop::Messages).isActive());
    EXPECT_EQ(provider.loopTimer(Loop::Messages).interval(), longPause);

    // A failed consumption: the same lines at debug level, and the same pause.
    log.clear();
    WebServiceProvider consuming(base());
    consuming.setLoopInterval(Loop::Messages, longPause);
    consuming.sendMessageConsumption({{"m1"}});
    ASSERT_TRUE(waitUntil([&] { return outstanding(consuming.networkAccessManager(), "/message") == 0; }));
    EXPECT_TRUE(log.contains(QtDebugMsg, "Received error receiving messages from service: ", providerCategory));
    EXPECT_TRUE(log.contains(QtDebugMsg, "Restarting polling of messages in 5 seconds.", providerCategory));
    EXPECT_FALSE(log.contains(QtWarningMsg, "Restarting polling", providerCategory)) << log.dump().toStdString();
    EXPECT_TRUE(consuming.loopTimer(Loop::Messages).isActive());
}

TEST_F(ProviderRealServiceTest, CredentialsArePublishedToTheLibrarysContext)
{
    testsupport::LogCapture log;
    WebServiceProvider provider(base());
    const Credential zsr = identifier("zsr.test", "Z123456");
    const Credential gln = identifier("gln.test", "7601000000000");
    // A file credential has no published form.
    Credential file;
    file.setType(Credential::File);
    file.setService("file.test");

    // Before the context exists nothing goes out: never a URL without an
    // id. The credentials follow the context once it is created.
    provider.publishCredentials({zsr});
    EXPECT_TRUE(log.contains("No context yet: the credentials follow once it is created.", providerCategory));
    EXPECT_FALSE(log.contains("Send post to:", "ch.orlaxe.vumo.vumoui.publishcredentials"));

    auto *create = provider.postCreateContext(
        base(), QJsonDocument(QJsonObject{{"matchingItems", QJsonArray()}, {"patient", QJsonValue::Null}, {"input", ""}}));
    create->send();
    create->waitForFinished(20000);
    ASSERT_TRUE(log.contains("initialize() context created with id", providerCategory));
    const QStringList first{"credentialreset-published", "credential-published zsr.test"};
    EXPECT_TRUE(waitUntil([&] { return credentialEvents() == first; })) << credentialEvents().join('\n').toStdString();
    EXPECT_FALSE(log.contains("/context//credentials/"));

    // The credential without a published form stays out; the others go.
    provider.publishCredentials({zsr, file, gln});
    const QStringList published = first + QStringList{"credentialreset-published", "credential-published zsr.test",
                                                      "credential-published gln.test"};
    EXPECT_TRUE(waitUntil([&] { return credentialEvents() == published; })) << credentialEvents().join('\n').toStdString();

    // No credentials: the service just resets.
    provider.publishCredentials({});
    EXPECT_TRUE(waitUntil([&] { return credentialEvents() == published + QStringList{"credentialreset-published"}; }))
        << credentialEvents().join('\n').toStdString();
}
