/*
 * Runs a NotificationCenter against a test notification server on a test session bus and checks
 * both ends: the calls the server has recorded and the signals the centre emits. The fixture opens
 * the bus; a test then starts a server with the capabilities it needs, creates the centre on the
 * shared connection, delivers, and lets the server signal clicks, replies or closings. deliver()
 * reads the server's record, so a server and a centre must exist before it is called. Steps that
 * cross the bus are awaited through a signal, a recorded call or a log line. Where nothing may
 * happen, a later event that must follow it, or a log line telling of the drop, marks the moment
 * to check.
 */
#include <notifications/notificationcenter.h>

#include <notificationserver/notificationserverprocess.h>
#include <notificationserver/testsessionbus.h>
#include <testsupport/logcapture.h>

#include <QDBusMessage>
#include <QJsonArray>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using notifications::NotificationCenter;
using notifications::UserNotification;
using notifications::UserNotificationAction;
using notificationserver::NotificationServerProcess;
using notificationserver::TestSessionBus;

namespace {

// Log lines are matched together with this category; if it differed from the one the centre logs
// under, the waits for log lines would run out and fail.
const QString category = QStringLiteral("ch.orlaxe.vumo.platform.notifications");
// An upper limit, not a pause: a wait ends as soon as its condition holds. It must stay well above
// NotificationCenter::callTimeoutMs (3000), because one test waits for a delivery to fail by that
// limit.
const int waitMs = 10000;

// Carries a subtitle, an action button and two further buttons, so one delivery covers the
// two-line body and the whole list of action keys. It has no delivery date; the scheduling test
// sets its own.
UserNotification withActions(const QString &identifier)
{
    UserNotification notification;
    notification.identifier = identifier;
    notification.title = QStringLiteral("Credential expires");
    notification.subtitle = QStringLiteral("Practice Muster");
    notification.informativeText = QStringLiteral("Renew it before Friday.");
    notification.hasActionButton = true;
    notification.actionButtonTitle = QStringLiteral("Renew");
    notification.additionalActions = {{QStringLiteral("later"), QStringLiteral("Later")},
                                      {QStringLiteral("never"), QStringLiteral("Never")}};
    // Not meant for the server: the test of the answers reads this entry back to see that the
    // centre kept it.
    notification.userInfo = {{QStringLiteral("ActionButtonIdentifier"), QStringLiteral("renew")}};
    return notification;
}

// The label of the reply button comes from actionButtonTitle, while hasActionButton stays false.
// With the one further button, two buttons are expected at the server.
UserNotification withReply(const QString &identifier)
{
    UserNotification notification;
    notification.identifier = identifier;
    notification.title = QStringLiteral("Question");
    notification.informativeText = QStringLiteral("Send the record?");
    notification.hasReplyButton = true;
    notification.actionButtonTitle = QStringLiteral("Answer");
    notification.responsePlaceholder = QStringLiteral("Your answer");
    notification.additionalActions = {{QStringLiteral("no"), QStringLiteral("No")}};
    return notification;
}

// Turns a recorded JSON array into a list that can be compared. A missing value or one that is no
// array gives an empty list, so a wrong record shows up as a failed comparison.
QStringList strings(const QJsonValue &value)
{
    QStringList result;
    for (const QJsonValue &item : value.toArray())
        result << item.toString();
    return result;
}

class NotificationCenterTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests need not check the
    // bus or the connection again.
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
        connection = bus.connect(QStringLiteral("center"));
        ASSERT_TRUE(connection.isConnected());
    }

    // Returns void because ASSERT_TRUE needs that in a helper; a failure is recorded and ends this
    // function, not the test that called it.
    void startServer(const QStringList &capabilities)
    {
        // The assignment destroys an earlier server object before start() runs on the new one.
        server = std::make_unique<NotificationServerProcess>(bus.address(), capabilities);
        ASSERT_TRUE(server->start()) << qPrintable(server->error());
    }

    // Kept out of SetUp so that a test decides whether the server or the centre comes first. The
    // assignment would build the new centre while the old one still lives, so the tests that loop
    // reset the old one beforehand and never have two on one connection.
    void createCenter() { center = std::make_unique<NotificationCenter>(connection); }

    // Delivers and returns the server's id, or 0.
    uint deliver(const UserNotification &notification)
    {
        // The spy must exist before the delivery, or a signal could be missed.
        QSignalSpy delivered(center.get(), &NotificationCenter::didDeliverNotification);
        // The record grows over the whole test, so the call to wait for is counted from here: with
        // two Notify calls recorded, the third is awaited.
        const int before = server->calls("Notify").size();
        center->deliverNotification(notification);
        // Both ends are awaited: the signal shows that the centre has its answer, and the recorded
        // call is where the id is read from. Returning 0 for a failure is unambiguous, since the
        // notification specification never gives out that id.
        if (!delivered.wait(waitMs) || !server->waitForCalls("Notify", before + 1))
            return 0;
        return uint(server->calls("Notify").last().value("id").toInt());
    }

    // Members are destroyed in reverse order, so the centre goes first, then the server, the
    // connection and last the bus they all use. Keep this order when adding members.
    TestSessionBus bus;
    // QDBusConnection has no default constructor; this is a placeholder until SetUp assigns the
    // real connection.
    QDBusConnection connection{QString()};
    std::unique_ptr<NotificationServerProcess> server;
    std::unique_ptr<NotificationCenter> center;
};

// Delivers n-1 three times and n-2 once. The first n-1 and the n-2 must replace nothing, and the
// two n-1 in between must replace the first.
TEST_F(NotificationCenterTest, deliveryIsOneNotifyWithTitleBodyAndActionKeysAndReplacesByIdentifier)
{
    startServer({"actions", "body"});
    createCenter();

    const uint id = deliver(withActions("n-1"));
    ASSERT_NE(id, 0u);
    const QList<QJsonObject> notifies = server->calls("Notify");
    ASSERT_EQ(notifies.size(), 1);
    const QJsonObject &call = notifies.first();
    EXPECT_EQ(call.value("summary").toString(), "Credential expires");
    EXPECT_EQ(call.value("body").toString(), "Practice Muster\nRenew it before Friday.");
    // Notify takes the actions as one flat list in which key and label alternate, so three buttons
    // make six strings.
    EXPECT_EQ(strings(call.value("actions")),
              QStringList({NotificationCenter::actionButtonKey(), "Renew", NotificationCenter::additionalActionKey("later"),
                           "Later", NotificationCenter::additionalActionKey("never"), "Never"}));
    EXPECT_FALSE(strings(call.value("actions")).contains("default"));
    // In Notify, 0 stands for a new notification, and an expiry of -1 leaves the time on screen to
    // the server.
    EXPECT_EQ(call.value("replaces_id").toInt(), 0);
    EXPECT_EQ(call.value("expire_timeout").toInt(), -1);
    EXPECT_EQ(call.value("sender").toString(), connection.baseService());

    // Two deliveries under the same identifier, back to back: each replaces
    // the one before, even while its answer is still on the way.
    UserNotification again = withActions("n-1");
    // Without a subtitle the body must be the informative text alone, with no empty first line.
    again.subtitle.clear();
    QSignalSpy delivered(center.get(), &NotificationCenter::didDeliverNotification);
    center->deliverNotification(again);
    center->deliverNotification(again);
    ASSERT_TRUE(server->waitForCalls("Notify", 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 2; }, waitMs));
    const QList<QJsonObject> all = server->calls("Notify");
    // Both carry the first id, because a server that replaces a notification keeps its number.
    EXPECT_EQ(all.at(1).value("replaces_id").toInt(), int(id));
    EXPECT_EQ(all.at(2).value("replaces_id").toInt(), int(id));
    EXPECT_EQ(all.at(1).value("body").toString(), "Renew it before Friday.");

    // Another identifier is a notification of its own.
    ASSERT_NE(deliver(withActions("n-2")), 0u);
    EXPECT_EQ(server->calls("Notify").last().value("replaces_id").toInt(), 0);
}

// Covers the two ways an identifier becomes free again: the server reports the notification
// closed, or the application removes it. After either, the next delivery must carry replaces_id 0.
TEST_F(NotificationCenterTest, closedNotificationIsNotReplacedAndADeliveredOneCanBeClosed)
{
    startServer({"actions", "body"});
    createCenter();
    testsupport::LogCapture log;
    const uint first = deliver(withActions("n-1"));
    ASSERT_NE(first, 0u);

    // Dismissed by the user: the next delivery is a new notification.
    ASSERT_TRUE(server->emitNotificationClosed(first, 2));
    // The centre has no signal for a closing, so its log line is what shows that it was handled.
    // Delivering earlier could still find the old id under n-1 and replace it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("closed, reason 2", category); }, waitMs));
    const uint second = deliver(withActions("n-1"));
    ASSERT_NE(second, 0u);
    EXPECT_EQ(server->calls("Notify").last().value("replaces_id").toInt(), 0);

    center->removeDeliveredNotification("n-1");
    ASSERT_TRUE(server->waitForCalls("CloseNotification"));
    EXPECT_EQ(server->calls("CloseNotification").first().value("id").toInt(), int(second));
    // Nothing here waits for a closing signal, unlike the first half: the recorded
    // CloseNotification call is the only thing awaited between the removal and this delivery.
    ASSERT_NE(deliver(withActions("n-1")), 0u);
    EXPECT_EQ(server->calls("Notify").last().value("replaces_id").toInt(), 0);
}

TEST_F(NotificationCenterTest, scheduledNotificationArrivesAtItsTimeAndARemovedOneNever)
{
    startServer({"actions", "body"});
    createCenter();
    QSignalSpy delivered(center.get(), &NotificationCenter::didDeliverNotification);

    // Both dates are counted from one moment, so they lie exactly one second apart however long
    // the setup takes.
    const QDateTime scheduledAt = QDateTime::currentDateTimeUtc();
    UserNotification kept = withActions("kept");
    kept.deliveryDate = scheduledAt.addSecs(2);
    UserNotification removed = withActions("removed");
    removed.title = QStringLiteral("Removed");
    removed.deliveryDate = scheduledAt.addSecs(1);
    // The later one is scheduled first, so the list checked below is right only if it is sorted by
    // date and not by order of arrival.
    center->scheduleNotification(kept);
    center->scheduleNotification(removed);
    const QList<UserNotification> waiting = center->scheduledNotifications();
    ASSERT_EQ(waiting.size(), 2);
    EXPECT_EQ(waiting.at(0).identifier, "removed");
    EXPECT_EQ(waiting.at(1).identifier, "kept");

    center->removeScheduledNotification("removed");
    ASSERT_EQ(center->scheduledNotifications().size(), 1);
    EXPECT_TRUE(server->calls("Notify").isEmpty());

    ASSERT_TRUE(server->waitForCalls("Notify", 1, waitMs));
    const QJsonObject call = server->calls("Notify").first();
    EXPECT_EQ(call.value("summary").toString(), "Credential expires");
    // Milliseconds since the epoch do not fit an int, so toInt() cannot be used here; a double
    // holds them exactly. Only an early arrival fails: a busy machine may deliver late.
    EXPECT_GE(qint64(call.value("received_ms").toDouble()), kept.deliveryDate.toMSecsSinceEpoch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 1; }, waitMs));
    EXPECT_TRUE(center->scheduledNotifications().isEmpty());
    // The removed one was due first: had it been sent, it would be recorded
    // before the kept one.
    EXPECT_EQ(server->calls("Notify").size(), 1);
}

// One row of the test below: the key the server signals and what the centre must make of it. The
// name appears in the failure message.
struct Answer
{
    const char *name;
    QString key;
    UserNotification::ActivationType type;
    QString additionalAction;
};

// The same notification is answered twice, so the centre must still know it after the first
// answer, as the server has not closed it.
TEST_F(NotificationCenterTest, actionInvokedReportsIdentifierAndKindAndNothingForTheBody)
{
    startServer({"actions", "body"});
    createCenter();
    const uint id = deliver(withActions("n-1"));
    ASSERT_NE(id, 0u);
    QSignalSpy activated(center.get(), &NotificationCenter::didActivateNotification);

    const Answer answers[] = {
        {"action button", NotificationCenter::actionButtonKey(), UserNotification::ActionButtonClicked, QString()},
        {"additional", NotificationCenter::additionalActionKey("never"), UserNotification::AdditionalActionClicked,
         "never"},
    };
    for (const Answer &answer : answers) {
        SCOPED_TRACE(answer.name);
        // The body first: signals of one sender arrive in order, so when the
        // next answer is reported the body click has been handled.
        ASSERT_TRUE(server->emitActionInvoked(id, "default"));
        ASSERT_TRUE(server->emitActionInvoked(id, answer.key));
        ASSERT_TRUE(activated.wait(waitMs));
        // A reported body click would either raise this count or come first and fail the check of
        // the type.
        ASSERT_EQ(activated.size(), 1);
        // Taking the entry empties the spy, so the count of one holds for the next round too.
        const auto notification = activated.takeFirst().at(0).value<UserNotification>();
        EXPECT_EQ(notification.identifier, "n-1");
        EXPECT_EQ(notification.activationType, answer.type);
        EXPECT_EQ(notification.additionalActivationAction.identifier, answer.additionalAction);
        EXPECT_TRUE(notification.response.isEmpty());
        EXPECT_EQ(notification.userInfo.value("ActionButtonIdentifier").toString(), "renew");
    }
}

TEST_F(NotificationCenterTest, replyCarriesItsTextThroughInlineReplyAndNoTextWithout)
{
    struct Case
    {
        QStringList capabilities;
        QString replyKey;
        QString response;
    };
    // With "inline-reply" the server sends the typed text in a signal of its own; without it the
    // reply is an ordinary button and its answer has no text. The first text has a character
    // outside ASCII, so its way over the bus is checked as well.
    const Case cases[] = {
        {{"actions", "body", "inline-reply"}, "inline-reply", QStringLiteral("Ja, gerne – heute")},
        {{"actions", "body"}, NotificationCenter::replyKey(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replyKey.toStdString());
        center.reset();
        startServer(c.capabilities);
        createCenter();
        const uint id = deliver(withReply("q-1"));
        ASSERT_NE(id, 0u);
        const QJsonObject call = server->calls("Notify").last();
        EXPECT_EQ(strings(call.value("actions")),
                  QStringList({c.replyKey, "Answer", NotificationCenter::additionalActionKey("no"), "No"}));

        QSignalSpy activated(center.get(), &NotificationCenter::didActivateNotification);
        // The expected text also selects the signal: none means a button press through
        // ActionInvoked, otherwise NotificationReplied carries it.
        if (c.response.isEmpty()) {
            ASSERT_TRUE(server->emitActionInvoked(id, c.replyKey));
        } else {
            EXPECT_EQ(call.value("hints").toObject().value("x-kde-reply-placeholder-text").toString(), "Your answer");
            ASSERT_TRUE(server->emitNotificationReplied(id, c.response));
        }
        ASSERT_TRUE(activated.wait(waitMs));
        const auto notification = activated.at(0).at(0).value<UserNotification>();
        EXPECT_EQ(notification.identifier, "q-1");
        EXPECT_EQ(notification.activationType, UserNotification::Replied);
        EXPECT_EQ(notification.response, c.response);
        server.reset();
    }
}

// Three signals that must not be reported: a wrong sender with a valid id, the right sender with a
// foreign id, and an id from a server that is gone.
TEST_F(NotificationCenterTest, answersFromAnotherConnectionOrForIdsNotOursAreDropped)
{
    startServer({"actions", "body"});
    createCenter();
    const uint id = deliver(withActions("n-1"));
    ASSERT_NE(id, 0u);
    QSignalSpy activated(center.get(), &NotificationCenter::didActivateNotification);
    testsupport::LogCapture log;

    // The same signal from a connection that does not own the name.
    QDBusConnection other = bus.connect(QStringLiteral("other"));
    // Path, interface, member, id and key are those of a genuine click, so the sender is the one
    // thing that can get it dropped.
    QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                     "ActionInvoked");
    forged << id << NotificationCenter::actionButtonKey();
    ASSERT_TRUE(other.send(forged));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("not the notification server", category); }, waitMs));

    // The server's signal for a notification it numbered for someone else.
    QDBusMessage notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "Notify");
    // The C++ types decide the D-Bus signature, which must be susssasa{sv}i for Notify: 0u goes
    // out as an unsigned number, and a plain 0 would not match.
    notify << QString("other") << 0u << QString() << QString("theirs") << QString() << QStringList() << QVariantMap()
           << -1;
    const QDBusMessage theirs = other.call(notify, QDBus::Block, waitMs);
    ASSERT_EQ(theirs.type(), QDBusMessage::ReplyMessage) << qPrintable(theirs.errorMessage());
    const uint theirId = theirs.arguments().at(0).toUInt();
    // Now the sender is the real server, so the check of the id has to drop the signal.
    ASSERT_TRUE(server->emitActionInvoked(theirId, NotificationCenter::actionButtonKey()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QString("for notification %1 : not ours").arg(theirId), category); }, waitMs));

    // A new server counts from 1 again; the old server's ids are not its.
    server.reset();
    startServer({"actions", "body"});
    // Needed because the first part already logged "not the notification server"; with that line
    // still there the wait below would succeed at once.
    log.clear();
    ASSERT_TRUE(server->emitActionInvoked(id, NotificationCenter::actionButtonKey()));
    // Either reason will do: the signal may be dropped for its sender or for its id, and the test
    // does not fix which.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QString("for notification %1 : not ours").arg(id), category) || log.contains("not the notification server", category); }, waitMs));
    // The spy has been there since before the first signal, so this one check covers all three.
    EXPECT_EQ(activated.size(), 0);
}

// The server may signal a click before its answer to Notify has been read
// here: the click is kept until then, whether or not the server is known yet.
TEST_F(NotificationCenterTest, aClickBeforeTheNotifyAnswerIsReportedOnceTheAnswerIsRead)
{
    for (const bool serverKnown : {false, true}) {
        SCOPED_TRACE(serverKnown ? "server known" : "first notification");
        center.reset();
        server.reset();
        startServer({"actions", "body"});
        createCenter();
        // This delivery has the centre learn the server before the stall; in the other round n-1
        // is the first thing it sends.
        if (serverKnown)
            ASSERT_NE(deliver(withActions("n-0")), 0u);
        QSignalSpy activated(center.get(), &NotificationCenter::didActivateNotification);
        testsupport::LogCapture log;

        // While stalled, the server still records a Notify with its id but holds the answer back,
        // which lets the test click before the centre has been told the id.
        ASSERT_TRUE(server->setStalled(true));
        // Is 0 in the first round and 1 in the second, where n-0 is already recorded.
        const int sent = server->calls("Notify").size();
        center->deliverNotification(withActions("n-1"));
        ASSERT_TRUE(server->waitForCalls("Notify", sent + 1, waitMs));
        const uint id = uint(server->calls("Notify").last().value("id").toInt());
        ASSERT_TRUE(server->emitActionInvoked(id, NotificationCenter::actionButtonKey()));
        // Waiting for this line proves that the click has reached the centre and was kept; without
        // it the check that nothing was reported could simply run too early.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("until a Notify answer has been read", category); },
                                    waitMs));
        EXPECT_EQ(activated.size(), 0);

        ASSERT_TRUE(server->answerHeld());
        ASSERT_TRUE(activated.wait(waitMs));
        const auto notification = activated.at(0).at(0).value<UserNotification>();
        // In the second round n-0 is shown as well, so the click must have been matched by its id.
        EXPECT_EQ(notification.identifier, "n-1");
        EXPECT_EQ(notification.activationType, UserNotification::ActionButtonClicked);
    }
}

TEST_F(NotificationCenterTest, serverInformationGivesOwnerAndConfiguredCapabilities)
{
    // The centre is created before any server, so it must also find one that appears later.
    createCenter();
    const notifications::ServerInformation none = center->serverInformation();
    EXPECT_FALSE(none.available);
    EXPECT_TRUE(none.capabilities.isEmpty());

    startServer({"actions", "persistence", "body-markup", "inline-reply"});
    notifications::ServerInformation information = center->serverInformation();
    EXPECT_TRUE(information.available);
    EXPECT_EQ(information.capabilities, QStringList({"actions", "persistence", "body-markup", "inline-reply"}));
    EXPECT_TRUE(information.supports("persistence"));

    // The server keeps running and only its answer changes, so the centre must ask again and not
    // return the earlier list. An empty list must not make the server unavailable.
    ASSERT_TRUE(server->setCapabilities({}));
    information = center->serverInformation();
    EXPECT_TRUE(information.available);
    EXPECT_TRUE(information.capabilities.isEmpty());
    EXPECT_FALSE(information.supports("actions"));
}

// A D-Bus-activated server (dunst, the daemons of MATE and LXDE) is there
// before it runs: the bus starts it at the first call to its name, which
// asking for the server's information does, and nothing else here.
TEST_F(NotificationCenterTest, aServerTheBusCanStartIsThereAndStartsWhenAsked)
{
    QTemporaryDir records;
    ASSERT_TRUE(records.isValid());
    const QString record = records.filePath("record.jsonl");
    createCenter();
    // Asks and waits for the answer, up to startTimeoutMs (25000) and not waitMs, because a call
    // that starts a server is given that long.
    const auto request = [this] {
        QSignalSpy answered(center.get(), &NotificationCenter::serverInformationAnswered);
        center->requestServerInformation();
        if (!answered.wait(NotificationCenter::startTimeoutMs))
            return notifications::ServerInformation{false, false, {}, QStringLiteral("no answer")};
        return answered.first().first().value<notifications::ServerInformation>();
    };

    notifications::ServerInformation none = request();
    EXPECT_FALSE(none.available);
    EXPECT_FALSE(none.error.isEmpty());

    // One the bus fails to start (its record cannot be written) is none.
    ASSERT_TRUE(bus.addActivatableNotificationServer({"actions"}, records.filePath("missing/record.jsonl")))
        << qPrintable(bus.error());
    none = request();
    EXPECT_FALSE(none.available);
    EXPECT_FALSE(none.error.isEmpty());

    ASSERT_TRUE(bus.addActivatableNotificationServer({"actions", "persistence"}, record)) << qPrintable(bus.error());
    // The blocking query must see that the bus could start a server without starting it, which the
    // missing record file confirms.
    const notifications::ServerInformation idle = center->serverInformation();
    EXPECT_TRUE(idle.available);
    EXPECT_FALSE(idle.running);
    EXPECT_TRUE(idle.capabilities.isEmpty());
    // Not started: a started server writes its first line at once.
    EXPECT_FALSE(QFile::exists(record));

    const notifications::ServerInformation started = request();
    EXPECT_TRUE(started.available);
    EXPECT_TRUE(started.running);
    EXPECT_EQ(started.capabilities, QStringList({"actions", "persistence"}));
    // Counted before the next line, since serverInformation() asks a running server again and
    // would add a call. Exactly one shows that the request that started the server also fetched
    // its capabilities.
    EXPECT_EQ(notificationserver::recordedCalls(record, "GetCapabilities").size(), 1);
    EXPECT_TRUE(center->serverInformation().running);
}

TEST_F(NotificationCenterTest, bodyIsEscapedWhereTheServerReadsMarkup)
{
    struct Case
    {
        QStringList capabilities;
        QString body;
    };
    // Subtitle and text both hold markup characters. The subtitle "<b>&" must arrive as
    // "&lt;b&gt;&amp;" where markup is read and unchanged elsewhere; the line break between the
    // two parts stays as it is in both cases.
    const Case cases[] = {
        {{"body", "body-markup"}, "&lt;b&gt;&amp;\n&lt;a href=&quot;x&quot;&gt;"},
        {{"body"}, "<b>&\n<a href=\"x\">"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.capabilities.join(',').toStdString());
        center.reset();
        startServer(c.capabilities);
        createCenter();
        UserNotification notification;
        notification.identifier = "m-1";
        notification.title = "<i>title</i>";
        notification.subtitle = "<b>&";
        notification.informativeText = "<a href=\"x\">";
        ASSERT_NE(deliver(notification), 0u);
        const QJsonObject call = server->calls("Notify").last();
        EXPECT_EQ(call.value("body").toString(), c.body);
        // The summary is never read as markup.
        EXPECT_EQ(call.value("summary").toString(), "<i>title</i>");
        server.reset();
    }
}

// Two failures one after the other: first nobody owns the name, then the owner does not answer.
// The spies span both, so the counts add up.
TEST_F(NotificationCenterTest, deliveryWithoutServerFailsWithWarningAndNeverBlocks)
{
    createCenter();
    testsupport::LogCapture log;
    QSignalSpy failed(center.get(), &NotificationCenter::deliveryFailed);
    QSignalSpy delivered(center.get(), &NotificationCenter::didDeliverNotification);

    center->deliverNotification(withActions("n-1"));
    ASSERT_TRUE(failed.wait(waitMs));
    EXPECT_EQ(failed.at(0).at(0).value<UserNotification>().identifier, "n-1");
    EXPECT_TRUE(log.contains(QtWarningMsg, "could not be delivered", category)) << qPrintable(log.dump());

    // A server that owns the name but never answers: the delivery returns at
    // once, fails after its time limit, and the event loop runs meanwhile.
    startServer({"actions", "body"});
    ASSERT_TRUE(server->setStalled(true));
    // Counts turns of the event loop. It is declared before the timer whose handler refers to it,
    // so it outlives that timer.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    center->deliverNotification(withActions("n-2"));
    // Still one, so the call returned without waiting for the outcome of n-2.
    EXPECT_EQ(failed.size(), 1);
    // One call is enough, because this server started after n-1 had failed.
    ASSERT_TRUE(server->waitForCalls("Notify", 1));
    // Taken once Notify is recorded, so the later ticks fall into the time spent waiting for its
    // answer.
    const int ticksWhenSent = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.size() == 2; }, waitMs));
    EXPECT_EQ(failed.at(1).at(0).value<UserNotification>().identifier, "n-2");
    // Asks for more ticks, not for a number of them: about 300 would fit into 3000 ms at 10 ms
    // each, but a loaded machine gives fewer.
    EXPECT_GT(ticks, ticksWhenSent);
    EXPECT_EQ(delivered.size(), 0);
}

} // namespace
