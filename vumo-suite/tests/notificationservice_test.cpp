/*
 * Tests the notification service between its two neighbours: the library's adapter on one side and
 * a notification server on a private session bus on the other. A test emits the adapter's signals
 * as the library would, looks at the calls the server recorded, lets the server emit its answers,
 * and watches with signal spies what comes back to the adapter. The first test needs no bus and
 * covers how a category's actions are ordered. The fixture starts no server by itself, so a test
 * decides when one appears, what it can do and when it goes.
 */
#include <notificationservice.h>

#include <notificationserver/notificationserverprocess.h>
#include <notificationserver/testsessionbus.h>
#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using notifications::NotificationCenter;
using notificationserver::NotificationServerProcess;
using notificationserver::TestSessionBus;
using VumoUILib::NotificationActivation;
using VumoUILib::NotificationCategory;
using VumoUILib::NotificationContent;
using VumoUILib::NotificationDeliveryTime;
using VumoUILib::NotificationServerSettings;
using Action = VumoUILib::NotificationCategory::Action;

namespace {

// The limit for each single wait, in milliseconds. A wait that succeeds returns as soon as its
// signal is there.
const int waitMs = 10000;

// The title is derived from the identifier, so "A" shows as "A button"; the expected lists below
// are written with that in mind.
Action button(const QString &identifier)
{
    return Action::createButtonAction(identifier, identifier + " button");
}

// "T" gives the placeholder "T placeholder" and the button title "T button".
Action textField(const QString &identifier)
{
    return Action::createTextFieldAction(identifier, identifier + " placeholder", identifier + " button");
}

// A value that is no array gives an empty list, so a missing field looks like an empty one.
QStringList strings(const QJsonValue &value)
{
    QStringList result;
    for (const QJsonValue &item : value.toArray())
        result << item.toString();
    return result;
}

TEST(ActionAlignmentTest, primaryActionFirstThenTheButtons)
{
    // Neither a button nor a text field: the alignment has to pass over it.
    const Action unknown(Action::None, "u", "U", QString());
    // The indices are positions in the category's own list, with the primary action first. In "A,
    // T, unknown, B, T" the text field at 1 leads, the buttons at 0 and 3 follow, the unknown type
    // at 2 is passed over and the second text field at 4 is dropped, which gives 1, 0, 3. With
    // unknown types alone the kind still names a button while the indices are empty, so the kind
    // by itself does not say that there is something to show.
    const struct
    {
        const char *name;
        QVector<Action> actions;
        ActionAlignment::Kind kind;
        QVector<qint32> indices;
    } cases[] = {
        {"none", {}, ActionAlignment::NoActions, {}},
        {"one button", {button("A")}, ActionAlignment::ActionButton, {0}},
        {"A, B, C", {button("A"), button("B"), button("C")}, ActionAlignment::ActionButtonWithAdditionalActions, {0, 1, 2}},
        {"T, A", {textField("T"), button("A")}, ActionAlignment::ReplyButtonWithAdditionalActions, {0, 1}},
        {"A, T", {button("A"), textField("T")}, ActionAlignment::ReplyButtonWithAdditionalActions, {1, 0}},
        {"T, T", {textField("T"), textField("U")}, ActionAlignment::ReplyButton, {0}},
        {"A, T, unknown, B, T", {button("A"), textField("T"), unknown, button("B"), textField("U")},
         ActionAlignment::ReplyButtonWithAdditionalActions, {1, 0, 3}},
        {"only unknown types", {unknown, unknown}, ActionAlignment::ActionButtonWithAdditionalActions, {}},
    };
    for (const auto &c : cases) {
        const ActionAlignment alignment =
            ActionAlignment::createFromCategory(NotificationCategory::createStandardCategory(c.actions));
        EXPECT_EQ(alignment.kind, c.kind) << c.name;
        EXPECT_EQ(alignment.indices, c.indices) << c.name;
    }
}

// Gives each test a bus, an adapter and a service joined to both. Members are destroyed in reverse
// order, so the service goes before the adapter it points to, and the bus goes last.
class NotificationServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A bus that failed to start ends the set-up here, before the service would connect to it.
        ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
        service = std::make_unique<NotificationService>(bus.connect(QStringLiteral("shell")));
        service->connectToUIService(&library);
    }

    // A failed start ends just this method, not the test that called it. The capabilities are what
    // the server will report, and they decide how text fields and persistence are treated.
    void startServer(const QStringList &capabilities)
    {
        server = std::make_unique<NotificationServerProcess>(bus.address(), capabilities);
        ASSERT_TRUE(server->start()) << qPrintable(server->error());
    }

    // Sends through the library's adapter and returns the server's record of
    // the Notify call it made.
    QJsonObject send(const NotificationContent &content, const QVector<Action> &actions, const QString &identifier)
    {
        // The number of earlier calls is also the index of the coming one: with one Notify
        // recorded, the new record is at(1). The server must have been started.
        const int before = server->calls("Notify").size();
        // Delivered means the answer to Notify, and so the server's id, is
        // known here: signals the test emits after that are ours for sure.
        QSignalSpy delivered(service->center(), &notifications::NotificationCenter::didDeliverNotification);
        emit library.sendNotification(content, NotificationCategory::createStandardCategory(actions),
                                      NotificationDeliveryTime::createASAPDeliveryTime(),
                                      VumoUILib::NotificationExpirationTime(), identifier);
        // The empty object tells the caller that a wait ran out; tests check for it before they
        // use the record.
        if (!server->waitForCalls("Notify", before + 1))
            return QJsonObject();
        // The check for an earlier signal has to come first: wait() looks for a further one and
        // would run into its limit if the delivery had already been reported.
        if (delivered.isEmpty() && !delivered.wait(waitMs))
            return QJsonObject();
        return server->calls("Notify").at(before);
    }

    void checkReply(const QStringList &capabilities, const QString &replyKey, bool typed);

    // The next activation the library receives.
    NotificationActivation nextActivation(QSignalSpy &activations)
    {
        // On a timeout the result is an activation of "none", so the comparisons in the test fail
        // with a readable value instead of reading from an empty spy.
        if (activations.isEmpty() && !activations.wait(waitMs))
            return NotificationActivation(QStringLiteral("none"), QString(), QString());
        // Takes the activation out of the spy, so the next call gives the one after it, and an
        // empty spy at the end proves that nothing more came.
        return activations.takeFirst().first().value<NotificationActivation>();
    }

    TestSessionBus bus;
    std::unique_ptr<NotificationServerProcess> server;
    VumoUILib::NotificationServiceAdapter library;
    std::unique_ptr<NotificationService> service;
};

TEST_F(NotificationServiceTest, buttonsGoOutInOrderAndTheChosenOneComesBack)
{
    startServer({"actions", "body"});
    QSignalSpy activations(&library, &VumoUILib::NotificationServiceAdapter::onNotificationActivated);

    // The empty second field is the subtitle.
    const QJsonObject call = send({"Reminder", QString(), "Renew the credential."},
                                  {button("A"), button("B"), button("C")}, "n-1");
    ASSERT_FALSE(call.isEmpty());
    EXPECT_EQ(call.value("summary").toString(), "Reminder");
    // No empty subtitle line in front of the text.
    EXPECT_EQ(call.value("body").toString(), "Renew the credential.");
    // The list alternates key and title. The first button goes under the fixed key of the main
    // action, the others under keys made from their identifiers.
    EXPECT_EQ(strings(call.value("actions")),
              QStringList({NotificationCenter::actionButtonKey(), "A button",
                           NotificationCenter::additionalActionKey("B"), "B button",
                           NotificationCenter::additionalActionKey("C"), "C button"}));
    // The server's id for this notification; the signals below must carry it to be matched to
    // "n-1".
    const uint id = uint(call.value("id").toInt());

    // A click on the body tells nothing; the next activation is the button's.
    ASSERT_TRUE(server->emitActionInvoked(id, "default"));
    // Signals from one sender arrive in order, so if the click on the body had been reported, it
    // would be the first activation taken and the check for "B" would fail.
    ASSERT_TRUE(server->emitActionInvoked(id, NotificationCenter::additionalActionKey("B")));
    NotificationActivation activation = nextActivation(activations);
    EXPECT_EQ(activation.actionIdentifier, "B");
    EXPECT_EQ(activation.reply, "");
    EXPECT_EQ(activation.notificationIdentifier, "n-1");

    // The main key holds no identifier, so the service has to remember that it stands for "A".
    // This also shows that a notification can report more than one click.
    ASSERT_TRUE(server->emitActionInvoked(id, NotificationCenter::actionButtonKey()));
    activation = nextActivation(activations);
    EXPECT_EQ(activation.actionIdentifier, "A");
    EXPECT_EQ(activation.notificationIdentifier, "n-1");
    EXPECT_TRUE(activations.isEmpty());

    // The subtitle, when there is one, is the body's first line.
    EXPECT_EQ(send({"Title", "Practice", "Text"}, {}, "n-2").value("body").toString(), "Practice\nText");
}

// Covers both an empty category and one with unknown types alone. In the second the alignment's
// kind still says button, and yet no key may reach the server.
TEST_F(NotificationServiceTest, categoryWithoutButtonOrTextFieldGivesANotificationWithoutActions)
{
    startServer({"actions", "body"});
    const Action unknown(Action::None, "u", "U", QString());
    for (const QVector<Action> &actions : {QVector<Action>{}, QVector<Action>{unknown, unknown}}) {
        const QJsonObject call = send({"Title", QString(), "Text"}, actions, "plain");
        // Without this check a send that timed out would pass as well, since an empty object has
        // no actions either.
        ASSERT_FALSE(call.isEmpty());
        EXPECT_TRUE(strings(call.value("actions")).isEmpty());
    }
}

// A text field T beside a button A, on a server with or without a reply field.
void NotificationServiceTest::checkReply(const QStringList &capabilities, const QString &replyKey, bool typed)
{
    // Starts the server itself, so the tests that use it must not do so before.
    startServer(capabilities);
    QSignalSpy activations(&library, &VumoUILib::NotificationServiceAdapter::onNotificationActivated);
    const QJsonObject call = send({"Question", QString(), "Send it?"}, {button("A"), textField("T")}, "q");
    ASSERT_FALSE(call.isEmpty());
    // The text field leads although the category lists it second, the same order the alignment
    // test expects for "A, T".
    EXPECT_EQ(strings(call.value("actions")),
              QStringList({replyKey, "T button", NotificationCenter::additionalActionKey("A"), "A button"}));
    const uint id = uint(call.value("id").toInt());
    // With a reply field the server sends the typed text in a signal of its own; without one there
    // is just a click on the reply button.
    if (typed) {
        EXPECT_EQ(call.value("hints").toObject().value("x-kde-reply-placeholder-text").toString(), "T placeholder");
        ASSERT_TRUE(server->emitNotificationReplied(id, "Ja, bitte"));
    } else {
        ASSERT_TRUE(server->emitActionInvoked(id, replyKey));
    }
    const NotificationActivation activation = nextActivation(activations);
    EXPECT_EQ(activation.actionIdentifier, "T");
    // The action is reported as "T" either way; the empty reply is what marks a click without
    // text.
    EXPECT_EQ(activation.reply, typed ? "Ja, bitte" : "");
    EXPECT_EQ(activation.notificationIdentifier, "q");
}

TEST_F(NotificationServiceTest, textFieldRepliesWhereTheServerOffersAReplyField)
{
    // The key must be exactly "inline-reply", the name of the capability, for the server to offer
    // a field.
    checkReply({"actions", "body", "inline-reply"}, "inline-reply", true);
}

TEST_F(NotificationServiceTest, textFieldIsAButtonWithAnEmptyReplyElsewhere)
{
    // Without the capability the service uses its own key, so the text field appears as an
    // ordinary button.
    checkReply({"actions", "body"}, NotificationCenter::replyKey(), false);
}

TEST_F(NotificationServiceTest, cancelRemovesScheduledNotificationsOnlyAndUnknownDeliveryTypesShowNothing)
{
    startServer({"actions", "body"});
    const NotificationCategory category = NotificationCategory::createStandardCategory({});
    // Both set times below count from this moment, so the schedule must be checked and the
    // cancellation sent within the first 1000 ms.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Sent without an identifier, to cover the default argument.
    emit library.sendNotification({"Shown", QString(), "Text"}, category,
                                  NotificationDeliveryTime::createASAPDeliveryTime());
    emit library.sendNotification({"Shown", QString(), "Text"}, category,
                                  NotificationDeliveryTime::createASAPDeliveryTime(),
                                  VumoUILib::NotificationExpirationTime(), "shown");
    // Both immediate ones must be recorded first, so that the kept one is known to be the third
    // call, and so that "shown" is on the screen when it is cancelled.
    ASSERT_TRUE(server->waitForCalls("Notify", 2));
    emit library.sendNotification({"Cancelled", QString(), "Text"}, category,
                                  NotificationDeliveryTime::createSetTimeDeliveryTime(now.addMSecs(1000)),
                                  VumoUILib::NotificationExpirationTime(), "cancelled");
    // A delivery type made by a cast. It must be neither sent at once nor put on the schedule.
    emit library.sendNotification({"Unknown type", QString(), "Text"}, category,
                                  NotificationDeliveryTime(NotificationDeliveryTime::Type(2), now),
                                  VumoUILib::NotificationExpirationTime(), "unknown");
    emit library.sendNotification({"Kept", QString(), "Text"}, category,
                                  NotificationDeliveryTime::createSetTimeDeliveryTime(now.addMSecs(1500)),
                                  VumoUILib::NotificationExpirationTime(), "kept");
    // "Cancelled" and "Kept"; the unknown type is not among them.
    ASSERT_EQ(service->center()->scheduledNotifications().size(), 2);

    emit library.cancelNotification("cancelled");
    // This one has been delivered already. Cancelling it must not take it off the screen, which
    // the check for CloseNotification at the end confirms.
    emit library.cancelNotification("shown");
    const QList<notifications::UserNotification> scheduled = service->center()->scheduledNotifications();
    ASSERT_EQ(scheduled.size(), 1);
    // Waiting for its own time, not sent at once.
    EXPECT_EQ(scheduled.first().title, "Kept");
    // Compared in milliseconds since the epoch, which leaves out differences in how the two dates
    // are represented.
    EXPECT_EQ(scheduled.first().deliveryDate.toMSecsSinceEpoch(), now.addMSecs(1500).toMSecsSinceEpoch());

    // The kept one was due after the cancelled one: had that been sent, it
    // would be recorded first.
    ASSERT_TRUE(server->waitForCalls("Notify", 3));
    const QList<QJsonObject> calls = server->calls("Notify");
    // Indices 0 and 1 are the two immediate ones.
    EXPECT_EQ(calls.at(2).value("summary").toString(), "Kept");
    EXPECT_EQ(calls.size(), 3);
    EXPECT_TRUE(server->calls("CloseNotification").isEmpty());
}

// The desktop never refuses permission: without a server the kinds are
// unknown (one warning until a server answers), and the user's own switch
// is the library's business.
TEST_F(NotificationServiceTest, settingsFollowTheServerAndPermissionIsNeverDenied)
{
    testsupport::TempEnvironment environment;
    // The user settings the application shares with the library.
    QCoreApplication::setOrganizationDomain("orlaxe.test");
    QCoreApplication::setApplicationName("VumoUI");
    QSignalSpy fetched(&library, &VumoUILib::NotificationServiceAdapter::onNotificationSettingsFetched);
    // Empties the spy first, so each call sees its own answer alone. If none came, the default
    // settings are returned and the comparisons fail instead of first() being called on an empty
    // spy.
    const auto fetch = [&] {
        fetched.clear();
        emit library.fetchNotificationSettings();
        // Answered before the library's request returns.
        EXPECT_EQ(fetched.size(), 1);
        return fetched.isEmpty() ? NotificationServerSettings()
                                 : fetched.first().first().value<NotificationServerSettings>();
    };
    // The operating system and the permission are expected to be the same in every state of the
    // server; just the two kinds of notification change. The name tells which step failed.
    const auto expect = [](const NotificationServerSettings &settings, NotificationServerSettings::BoolExt transient,
                           NotificationServerSettings::BoolExt persistent, const char *name) {
        EXPECT_EQ(settings.operatingSystem, NotificationServerSettings::MacOS) << name;
        EXPECT_EQ(settings.permissionStatus(), NotificationServerSettings::Granted) << name;
        EXPECT_EQ(settings.supportsInpersistentNotifications(), transient) << name;
        EXPECT_EQ(settings.supportsPersistentNotifications(), persistent) << name;
    };
    // Compared word for word below, so a change of the service's text has to be made here too.
    const QString missing = QStringLiteral(
        "No notification server on the session bus (none runs and the bus has none to start): Vumo shows no "
        "desktop notifications until one answers; its messages wait until then.");
    const QString back = QStringLiteral("A notification server answers on the session bus again.");
    testsupport::LogCapture log;
    // Each comparison gives 0 or 1, so the sum is the number of messages that match in type, text
    // and category together.
    const auto logged = [&log](QtMsgType type, const QString &text) {
        int count = 0;
        for (const testsupport::CapturedMessage &message : log.messages())
            count += message.type == type && message.text == text
                && message.category == QLatin1String("ch.orlaxe.vumo.suite.notificationservice");
        return count;
    };

    // Two requests without a server must give one warning between them: it belongs to the change
    // of state, not to the request.
    expect(fetch(), NotificationServerSettings::Unknown, NotificationServerSettings::Unknown, "no server");
    expect(fetch(), NotificationServerSettings::Unknown, NotificationServerSettings::Unknown, "still no server");
    EXPECT_EQ(logged(QtWarningMsg, missing), 1) << qPrintable(log.dump());

    // A server that comes ends the warning, and its settings follow unasked.
    fetched.clear();
    // No request is made here. The settings that arrive were sent by the service on its own when
    // the server appeared.
    startServer({"actions", "body", "persistence"});
    ASSERT_TRUE(fetched.wait(waitMs));
    expect(fetched.first().first().value<NotificationServerSettings>(), NotificationServerSettings::Supported,
           NotificationServerSettings::Supported, "server came");
    EXPECT_EQ(logged(QtInfoMsg, back), 1) << qPrintable(log.dump());
    expect(fetch(), NotificationServerSettings::Supported, NotificationServerSettings::Supported, "persistence");

    // The same server process now reports less. The next request must show that, so capabilities
    // read earlier may not be reused blindly.
    ASSERT_TRUE(server->setCapabilities({"actions", "body"}));
    expect(fetch(), NotificationServerSettings::Supported, NotificationServerSettings::Unsupported,
           "no persistence");

    // The user's switch changes nothing in the answer: permission stays granted and the kinds stay
    // as the server reports them.
    QSettings().setValue("notificationsEnabled", false);
    expect(fetch(), NotificationServerSettings::Supported, NotificationServerSettings::Unsupported,
           "switched off by the user");

    // Gone again: warned again.
    server.reset();
    // Until the bus has seen the server's connection close.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Each round asks again and empties the spy, until the service notices that the server has
        // left the bus.
        return fetch().supportsInpersistentNotifications() == NotificationServerSettings::Unknown;
    }, waitMs));
    expect(fetch(), NotificationServerSettings::Unknown, NotificationServerSettings::Unknown, "server gone");
    // However many requests the polling made, the second absence adds one warning to the first,
    // and no new message about a server that is back.
    EXPECT_EQ(logged(QtWarningMsg, missing), 2) << qPrintable(log.dump());
    EXPECT_EQ(logged(QtInfoMsg, back), 1);
}

// A server the session bus starts on demand (dunst, the daemons of MATE and
// LXDE) is there: asked for its settings, it is started and answers, no part
// of Vumo warns, and a notice reaches it.
TEST_F(NotificationServiceTest, aServerTheBusStartsIsAskedAndShowsNotices)
{
    // The bus starts this server, so there is no process object to ask for calls. They are read
    // from the file it writes.
    QTemporaryDir records;
    ASSERT_TRUE(records.isValid());
    const QString record = records.filePath("record.jsonl");
    // Has to be made known to the bus before the first request, which is what triggers the start.
    ASSERT_TRUE(bus.addActivatableNotificationServer({"actions", "body", "persistence"}, record))
        << qPrintable(bus.error());
    testsupport::LogCapture log;
    QSignalSpy fetched(&library, &VumoUILib::NotificationServiceAdapter::onNotificationSettingsFetched);
    QSignalSpy delivered(&library, &VumoUILib::NotificationServiceAdapter::onNotificationDelivered);

    emit library.fetchNotificationSettings();
    // The answer may come during the request or after the server has started, so the spy is
    // checked before waiting. The limit is the service's own for a starting server.
    ASSERT_TRUE(!fetched.isEmpty() || fetched.wait(NotificationCenter::startTimeoutMs));
    const auto settings = fetched.first().first().value<NotificationServerSettings>();
    EXPECT_EQ(settings.permissionStatus(), NotificationServerSettings::Granted);
    EXPECT_EQ(settings.supportsInpersistentNotifications(), NotificationServerSettings::Supported);
    EXPECT_EQ(settings.supportsPersistentNotifications(), NotificationServerSettings::Supported);
    // Asked once: the start itself must not lead to a second query.
    EXPECT_EQ(notificationserver::recordedCalls(record, "GetCapabilities").size(), 1);

    // A notice enters at the service instead of the adapter, yet its delivery is reported to the
    // library under the given identifier.
    service->deliverNotice("ch.orlaxe.vumo.restart-after-update", "Restart Vumo", "To finish its update.");
    ASSERT_TRUE(delivered.wait(waitMs));
    EXPECT_EQ(delivered.first().first().toString(), "ch.orlaxe.vumo.restart-after-update");
    const QList<QJsonObject> notices = notificationserver::recordedCalls(record, "Notify");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().value("summary").toString(), "Restart Vumo");
    // Delivering the notice must not send the settings a second time.
    EXPECT_EQ(fetched.size(), 1);

    // Warnings or worse fail the test in Vumo's own categories only; other libraries may log what
    // they like.
    for (const testsupport::CapturedMessage &message : log.messages()) {
        EXPECT_TRUE(message.type == QtDebugMsg || message.type == QtInfoMsg
                    || !message.category.startsWith(QLatin1String("ch.orlaxe.vumo")))
            << qPrintable(message.category) << ": " << qPrintable(message.text);
    }
}

TEST_F(NotificationServiceTest, theLibraryHearsWhetherANotificationWasShown)
{
    // Both outcomes are watched, so each step can also show that the opposite one was not
    // reported.
    QSignalSpy delivered(&library, &VumoUILib::NotificationServiceAdapter::onNotificationDelivered);
    QSignalSpy failed(&library, &VumoUILib::NotificationServiceAdapter::onNotificationDeliveryFailed);
    const NotificationCategory category = NotificationCategory::createStandardCategory({});

    // No server on the bus.
    emit library.sendNotification({"Lost", QString(), "Text"}, category,
                                  NotificationDeliveryTime::createASAPDeliveryTime(),
                                  VumoUILib::NotificationExpirationTime(), "m-1");
    ASSERT_TRUE(failed.wait(waitMs));
    // The first argument is the notification's identifier, the second the reason as text, which
    // must not be empty.
    EXPECT_EQ(failed.first().first().toString(), "m-1");
    EXPECT_FALSE(failed.first().at(1).toString().isEmpty());
    EXPECT_TRUE(delivered.isEmpty());

    startServer({"actions", "body"});
    // The same identifier again, now with a server: the earlier failure must not keep it from
    // being delivered, and the failure count stays at one.
    emit library.sendNotification({"Shown", QString(), "Text"}, category,
                                  NotificationDeliveryTime::createASAPDeliveryTime(),
                                  VumoUILib::NotificationExpirationTime(), "m-1");
    ASSERT_TRUE(delivered.wait(waitMs));
    EXPECT_EQ(delivered.first().first().toString(), "m-1");
    EXPECT_EQ(failed.size(), 1);
}

TEST_F(NotificationServiceTest, noStartByANotificationAndHandedOnAnswersAreReported)
{
    // The identifier is filled in to show that a launch without a notification leaves the caller's
    // object as it was, besides returning false.
    notifications::UserNotification untouched;
    untouched.identifier = "left alone";
    EXPECT_FALSE(service->parseLaunchNotification(&untouched));
    EXPECT_EQ(untouched.identifier, "left alone");

    QSignalSpy activations(&library, &VumoUILib::NotificationServiceAdapter::onNotificationActivated);
    notifications::UserNotification answered;
    answered.identifier = "n-7";
    // The chosen action travels in userInfo under this key; the service reads it from there for
    // the activation.
    answered.userInfo.insert("ActionButtonIdentifier", "open");
    // Neither type names a chosen action, so the library must hear nothing although the identifier
    // of an action is present.
    for (const auto type : {notifications::UserNotification::None, notifications::UserNotification::ContentsClicked})
    {
        answered.activationType = type;
        service->propagateNotificationActivation(answered);
    }
    EXPECT_TRUE(activations.isEmpty());
    answered.activationType = notifications::UserNotification::ActionButtonClicked;
    service->propagateNotificationActivation(answered);
    // Checked without waiting, as the activation is reported before the call returns. The count of
    // one also covers the two calls in the loop above.
    ASSERT_EQ(activations.size(), 1);
    const auto activation = activations.first().first().value<NotificationActivation>();
    EXPECT_EQ(activation.actionIdentifier, "open");
    EXPECT_EQ(activation.notificationIdentifier, "n-7");
}

} // namespace
