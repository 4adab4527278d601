// A message published on the daemon's chunk bus reaches the user once: the
// real web-service provider polls the context plug-in over HTTPS, the inbox
// takes it in and consumes it, the notification service sends it to the
// adapter; library objects built again on the same data folder stay quiet.
#include "requesttest.h"

#include <VumoUILib/messageservice.h>
#include <VumoUILib/notificationserviceadapter.h>
#include <VumoUILib/settingservice.h>
#include <VumoUILib/webserviceprovider.h>

#include <QDir>
#include <QMetaObject>
#include <QStandardPaths>

using requesttest::waitUntil;

namespace {

const QString waiting = QStringLiteral("Wait for messages becoming available...");

class MessageEndToEndTest : public requesttest::ServiceTest
{
protected:
    MessageEndToEndTest()
        : ServiceTest(testsupport::ServiceProcess::ContextPlugin | testsupport::ServiceProcess::TestPlugin)
    {
    }

    void SetUp() override
    {
        ServiceTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)));
    }

    // The library's part in the message road, as the composition root wires
    // it, with the application's side of the adapter standing in: every
    // notification is shown.
    struct Library
    {
        explicit Library(const QString &base) : provider(base), notifications(settings)
        {
            notifications.connectToAdapter(&adapter);
            messages.connectToNotificationService(&notifications);
            messages.connectToWebServiceProvider(&provider);
            QObject::connect(&adapter, &VumoUILib::NotificationServiceAdapter::sendNotification, &adapter,
                             [this](const VumoUILib::NotificationContent &content,
                                    const VumoUILib::NotificationCategory &, const VumoUILib::NotificationDeliveryTime &,
                                    const VumoUILib::NotificationExpirationTime &, const QString &identifier) {
                                 shown << identifier + ": " + content.title;
                                 emit adapter.onNotificationDelivered(identifier);
                             });
            messages.initialize();
        }

        WebServiceProvider provider;
        SettingService settings;
        VumoUILib::NotificationServiceAdapter adapter;
        VumoUILib::NotificationService notifications;
        MessageService messages;
        QStringList shown;
    };

    // Starts the message loop and returns once the service waits for messages.
    void poll(Library &library)
    {
        const int before = service.log().count(waiting);
        ASSERT_TRUE(QMetaObject::invokeMethod(&library.provider, "pollMessages"));
        ASSERT_TRUE(waitUntil([&] { return service.log().count(waiting) > before; }));
    }

    void publish(const QByteArray &id)
    {
        const QByteArray chunk = R"({"source": "j4-plugin-adswiss", "exchange": "vumo-context-add-messages",
            "messages": [{"id": ")" + id + R"(", "type": "persistent", "title": "Renew", "text": "Your credential expires.",
                          "timestamp": "2024-03-01T10:00:00"}]})";
        ASSERT_EQ(service.request("POST", "/test/chunks", chunk).status, 200);
    }
};

} // namespace

TEST_F(MessageEndToEndTest, APublishedMessageIsShownOnceAndConsumed)
{
    auto library = std::make_unique<Library>(base());
    poll(*library);

    int waited = service.log().count(waiting);
    publish("m-1");
    ASSERT_TRUE(waitUntil([&] { return !library->shown.isEmpty(); }));
    EXPECT_EQ(library->shown, QStringList{"m-1: Renew"});
    // Consumed: the consumption's answer is the next wait for messages.
    ASSERT_TRUE(waitUntil([&] { return service.log().count(waiting) > waited; }));

    // Built again on the same data folder: the same message published again
    // is taken over from the service but not shown.
    library.reset();
    library = std::make_unique<Library>(base());
    EXPECT_TRUE(library->shown.isEmpty());
    poll(*library);
    waited = service.log().count(waiting);
    publish("m-1");
    ASSERT_TRUE(waitUntil([&] { return service.log().count(waiting) > waited; }));
    EXPECT_TRUE(library->shown.isEmpty());
    EXPECT_EQ(library->messages.repository().inbox().size(), 1);
}
