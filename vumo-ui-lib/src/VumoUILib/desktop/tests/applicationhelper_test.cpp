/*
 * Checks two static helpers through their effects outside the process's own code. The URL test
 * installs a Qt URL handler that records what it is given. The notification test runs on a session
 * bus of its own, first with no server and then with one whose recorded "Notify" call is read back
 * as JSON. The bus has to be exported before the first notification, because the connection made
 * then also serves the later one.
 */
#include <VumoUILib/applicationhelper.h>

#include <notificationserver/notificationserverprocess.h>
#include <notificationserver/testsessionbus.h>
#include <testsupport/logcapture.h>

#include <QDesktopServices>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Qt calls a URL handler by method name, so open() has to be a slot known to the meta-object. That
// is why this class needs the moc include at the end.
class UrlReceiver : public QObject
{
    Q_OBJECT

public slots:
    void open(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

TEST(ApplicationHelperTest, UrlGoesToTheDesktopHandler)
{
    UrlReceiver receiver;
    QDesktopServices::setUrlHandler(QStringLiteral("vumo-test"), &receiver, "open");
    const QUrl url(QStringLiteral("vumo-test://profile?id=1"));
    ApplicationHelper::openURLInNewInstance(url, true);
    ApplicationHelper::openURLInNewInstance(url, false);
    // The handler is registered for the whole process, so it goes before the receiver leaves
    // scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("vumo-test"));
    EXPECT_EQ(receiver.urls, (QList<QUrl>{url, url}));
}

// One bus for the process: the session bus is connected once.
TEST(ApplicationHelperTest, NotificationOnlyWithAServer)
{
    notificationserver::TestSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
    bus.exportAsSessionBus();

    {
        testsupport::LogCapture log;
        ApplicationHelper::showNotification(QStringLiteral("Title"), QString(), QString(), QString(), QString(),
                                            QDateTime());
        EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("No notification center available."), "default"))
            << qPrintable(log.dump());
    }

    notificationserver::NotificationServerProcess server(bus.address(), {QStringLiteral("actions"),
                                                                         QStringLiteral("body")});
    ASSERT_TRUE(server.start()) << qPrintable(server.error());
    // The last argument lies one second in the past; the notification must reach the server all
    // the same.
    ApplicationHelper::showNotification(QStringLiteral("Credential expires"), QStringLiteral("Practice Muster"),
                                        QStringLiteral("Renew it before Friday."), QStringLiteral("Later"),
                                        QStringLiteral("Renew"), QDateTime::currentDateTime().addSecs(-1));
    ASSERT_TRUE(server.waitForCalls(QStringLiteral("Notify")));
    const QJsonObject call = server.calls(QStringLiteral("Notify")).constFirst();
    EXPECT_EQ(call.value("summary").toString(), QStringLiteral("Credential expires"));
    EXPECT_TRUE(call.value("body").toString().contains(QLatin1String("Practice Muster")));
    EXPECT_TRUE(call.value("body").toString().contains(QLatin1String("Renew it before Friday.")));
    QStringList labels;
    const QJsonArray actions = call.value("actions").toArray();
    // The actions array alternates key and label, so labels stand at the odd indexes: five actions
    // make ten entries, read at 1, 3, 5, 7 and 9.
    for (int i = 1; i < actions.size(); i += 2)
        labels << actions.at(i).toString();
    // The action button, the other button, then the three fixed actions.
    EXPECT_EQ(labels, (QStringList{"Renew", "Later", "action1", "action1", "action1"}));
}

} // namespace

#include "applicationhelper_test.moc"
