/*
 * Drives a notification service through its adapter and settings and checks what comes out:
 * notifications sent, boxes shown, actions dispatched, warnings logged. notifyUser() chooses how
 * to show a message from its severity and the server settings reported last. A press on a sent
 * notification or in a box leads back to the dispatch pairs given with the request, found by
 * notification and action identifier. The tests emit the adapter's signals in place of a
 * notification server. The recorded lists grow until a test clears them, so the counts depend on
 * the order of the steps.
 */
#include "notificationservicetest.h"

#include <testsupport/logcapture.h>

using notificationtest::BoxAnswerer;
using notificationtest::NotificationServiceTest;
using VumoUILib::NotificationActivation;
using VumoUILib::NotificationCategory;
using VumoUILib::NotificationContent;
using VumoUILib::NotificationDeliveryTime;
using VumoUILib::NotificationExpirationTime;
using VumoUILib::NotificationServerSettings;
using Action = VumoUILib::NotificationCategory::Action;
using DispatchVec = VumoUILib::NotificationService::DispatchVec;

namespace {

// Log category the service's messages are looked up under, so that the same text logged elsewhere
// does not count.
const QString category = QStringLiteral("ch.orlaxe.vumo.vumoui.NotificationService");

// One button and one text field. Their identifiers, "go" and "answer", are the keys the dispatch
// pairs in the tests have to use.
NotificationCategory goCategory()
{
    return NotificationCategory::createStandardCategory(
        {Action::createButtonAction("go", "Go"), Action::createTextFieldAction("answer", "Your answer", "Send")});
}

// Both kinds of message default to Unknown, for tests in which only the permission matters.
NotificationServerSettings macOS(bool granted, NotificationServerSettings::BoolExt inpersistent = NotificationServerSettings::Unknown,
                                 NotificationServerSettings::BoolExt persistent = NotificationServerSettings::Unknown)
{
    return NotificationServerSettings::createMacOSServerSettings(granted, inpersistent, persistent);
}

} // namespace

// The steps build on each other: what is recorded for "n1" at the start is still in force when the
// identifier is used again further down.
TEST_F(NotificationServiceTest, SeverityOneIsSentAndItsButtonsComeBackAsTheirActions)
{
    // Nothing waits for this moment; the test only checks that it reaches the adapter unchanged.
    const QDateTime later = QDateTime::currentDateTime().addSecs(60);
    // "go" appears twice on purpose, to show which of two pairs with the same action identifier is
    // used.
    const DispatchVec dispatches{{"go", Actions::setInput("first")},
                                 {"go", Actions::setInput("second pair of go")},
                                 {"answer", Actions::setCardNumber("stored")}};
    EXPECT_EQ(service->notifyUser({"T", "S", "X"}, goCategory(), "n1", dispatches, AtMostPersistent,
                                  NotificationDeliveryTime::createSetTimeDeliveryTime(later),
                                  NotificationExpirationTime::createPersistantExpirationTime()),
              NotificationSelector::PersistentNotification);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].content.title, "T");
    EXPECT_EQ(sent[0].content.subtitle, "S");
    EXPECT_EQ(sent[0].content.text, "X");
    EXPECT_EQ(sent[0].category.action_vec().size(), 2);
    EXPECT_EQ(sent[0].time.time(), later);
    EXPECT_EQ(sent[0].expirationTime.type(), NotificationExpirationTime::Persistant);
    EXPECT_EQ(sent[0].identifier, "n1");

    // The first pair of an action identifier wins; a reply dispatches the
    // stored action whatever was typed, and again on a second press.
    emit adapter.onNotificationActivated(NotificationActivation("go", QString(), "n1"));
    emit adapter.onNotificationActivated(NotificationActivation("answer", "typed text", "n1"));
    emit adapter.onNotificationActivated(NotificationActivation("answer", "other text", "n1"));
    ASSERT_EQ(dispatched.size(), 3);
    EXPECT_EQ(dispatched[0].type, Actions::SET_INPUT);
    EXPECT_EQ(dispatched[0].payload.toString(), "first");
    // Entries 1 and 2 are the two replies; entry 0 is the button press.
    for (int i : {1, 2}) {
        EXPECT_EQ(dispatched[i].type, Actions::SET_CARD_NUMBER);
        EXPECT_EQ(dispatched[i].payload.toString(), "stored");
    }

    // Unknown pairs: another action of the notification, another
    // notification, an identifier never sent.
    dispatched.clear();
    emit adapter.onNotificationActivated(NotificationActivation("cancel", QString(), "n1"));
    emit adapter.onNotificationActivated(NotificationActivation("go", QString(), "n2"));
    emit adapter.onNotificationActivated(NotificationActivation("go", QString(), QString()));
    EXPECT_TRUE(dispatched.isEmpty());

    // A second request under the same identifier is sent, but its pairs are
    // not taken: the first request's stay.
    service->notifyUser({"T", "", "X"}, goCategory(), "n1", {{"go", Actions::setInput("later")}}, AtMostPersistent,
                        NotificationDeliveryTime(), NotificationExpirationTime());
    // Includes the first request, since sent has not been cleared.
    EXPECT_EQ(sent.size(), 2);
    emit adapter.onNotificationActivated(NotificationActivation("go", QString(), "n1"));
    ASSERT_EQ(dispatched.size(), 1);
    EXPECT_EQ(dispatched[0].payload.toString(), "first");

    // A first request without pairs leaves nothing to dispatch later.
    service->sendInteractiveNotification({"T", "", "X"}, goCategory(), NotificationDeliveryTime(),
                                         NotificationExpirationTime(), "empty", {});
    // The identifier is already taken, although the first request brought no pairs, so this pair
    // is dropped just as the later one for "n1" was.
    service->sendInteractiveNotification({"T", "", "X"}, goCategory(), NotificationDeliveryTime(),
                                         NotificationExpirationTime(), "empty", {{"go", Actions::setInput("x")}});
    dispatched.clear();
    emit adapter.onNotificationActivated(NotificationActivation("go", QString(), "empty"));
    EXPECT_TRUE(dispatched.isEmpty());
}

TEST_F(NotificationServiceTest, SeverityTwoOpensAPlainTextBoxWhoseCategoryButtonDispatches)
{
    const DispatchVec dispatches{{"go", Actions::setInput("went")}, {"answer", Actions::setInput("answered")}};
    struct
    {
        NotificationContent content;
        // Label the answerer clicks, which is the button's name and not its action identifier.
        QString press;
        // Title, subtitle and text, one per line. An empty subtitle is left out with its line
        // break: "T", "", "X" gives "T\nX" and not "T\n\nX".
        QString text;
        // Whether the press leads to an action. Inside the loop c.dispatches is this flag, while
        // plain dispatches is the list of pairs declared above.
        bool dispatches;
    } cases[] = {
        {{"T", "", "X"}, "Go", "T\nX", true},
        {{"T", "S", "X"}, "Abort", "T\nS\nX", false},
        // A message from the local service cannot bring rich text.
        {{"<b>T</b>", "", "<a href=\"x\">X</a>"}, "Go", "<b>T</b>\n<a href=\"x\">X</a>", true},
    };
    int number = 0;
    for (const auto &c : cases) {
        dispatched.clear();
        // Gives box1, box2 and box3. An identifier used before would keep the pairs of its first
        // request, so each case takes a new one.
        const QString identifier = QStringLiteral("box%1").arg(++number);
        BoxAnswerer answerer({c.press});
        // Blocks in the box's event loop until the answerer presses a button, so the action has
        // already been dispatched when the call returns.
        EXPECT_EQ(service->notifyUser(c.content, goCategory(), identifier, dispatches, AtLeastInpersistent,
                                      NotificationDeliveryTime(), NotificationExpirationTime()),
                  NotificationSelector::MessageBox);
        ASSERT_EQ(answerer.boxes.size(), 1) << c.press.toStdString();
        EXPECT_EQ(answerer.boxes[0].text, c.text);
        // With Qt's default of AutoText the tags of the third case would be taken as markup.
        EXPECT_EQ(answerer.boxes[0].format, Qt::PlainText);
        // The text field adds no button; the order is the platform's.
        QStringList buttons = answerer.boxes[0].buttons;
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Abort", "Go"}));
        if (c.dispatches) {
            ASSERT_EQ(dispatched.size(), 1);
            // "went" and not "answered": the pair is found through the identifier of the pressed
            // button.
            EXPECT_EQ(dispatched[0].payload.toString(), "went");
        } else {
            EXPECT_TRUE(dispatched.isEmpty());
        }
    }
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(NotificationServiceTest, SwitchedOffNothingIsShownOrRecordedButTheChoiceIsReturned)
{
    settings.setNotificationsEnabled(false);
    testsupport::LogCapture log;
    // The second request below would open a box if the switch were ignored; the answerer then
    // presses Abort instead of leaving the test blocked.
    BoxAnswerer answerer;
    const DispatchVec dispatches{{"go", Actions::setInput("went")}};
    // The return value is the choice made from severity and settings, and is the same as with
    // notifications on. A caller cannot tell from it whether anything was shown.
    EXPECT_EQ(service->notifyUser({"T", "", "X"}, goCategory(), "quiet1", dispatches, AtMostPersistent,
                                  NotificationDeliveryTime(), NotificationExpirationTime()),
              NotificationSelector::PersistentNotification);
    EXPECT_EQ(service->notifyUser({"T", "", "X"}, goCategory(), "quiet2", dispatches, AtLeastMessageBox,
                                  NotificationDeliveryTime(), NotificationExpirationTime()),
              NotificationSelector::MessageBox);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(answerer.boxes.isEmpty());
    for (const char *id : {"quiet1", "quiet2"}) {
        EXPECT_TRUE(log.contains(QtWarningMsg,
                                 QStringLiteral("Notifications are disabled. Skipping sending interactive notification "
                                                "with id %1").arg(QLatin1String(id)),
                                 category));
    }

    // Nothing was recorded: switched on again, an activation finds nothing.
    settings.setNotificationsEnabled(true);
    emit adapter.onNotificationActivated(NotificationActivation("go", QString(), "quiet1"));
    EXPECT_TRUE(dispatched.isEmpty());
}

TEST_F(NotificationServiceTest, PermissionPromptOncePerRunAtTheFirstDenial)
{
    struct
    {
        const char *name;
        QList<NotificationServerSettings> reports;
        // Reports after which the prompt has been shown (1-based).
        QList<int> promptAfter;
    } cases[] = {
        {"denied twice", {macOS(false), macOS(false)}, {1, 1}},
        {"granted then denied", {macOS(true), macOS(false), macOS(false)}, {0, 1, 1}},
    };
    for (const auto &c : cases) {
        // Whether the prompt was shown is remembered per service, so each case needs a new one. It
        // is not connected to the adapter; the reports are handed to it directly.
        VumoUILib::NotificationService fresh(settings);
        BoxAnswerer answerer({"OK"});
        for (int i = 0; i < c.reports.size(); ++i) {
            fresh.onNotificationSettingsFetched(c.reports[i]);
            // Each entry is the total number of boxes so far, so both lists need the same length.
            // {0, 1, 1} means no box after the grant, one after the first denial and no further
            // one after the second.
            EXPECT_EQ(answerer.boxes.size(), c.promptAfter[i]) << c.name << " report " << i + 1;
        }
        ASSERT_EQ(answerer.boxes.size(), 1) << c.name;
        EXPECT_EQ(answerer.boxes[0].title, "Vumo Suite");
        EXPECT_EQ(answerer.boxes[0].text,
                  "Vumo is not allowed to send notifications.\nFor the best user experience please allow Vumo to "
                  "send notifications.\n\nPermissions can be set in the desktop's notification settings -> Vumo");
        EXPECT_EQ(answerer.boxes[0].buttons, QStringList{"OK"});
    }
}

// The reports arrive through the adapter's signal here, which also covers the connection made in
// the fixture.
TEST_F(NotificationServiceTest, ReportedSettingsDecideLaterSelections)
{
    testsupport::LogCapture log;
    BoxAnswerer answerer({"OK"});
    // Denied selects like granted; only the two kinds count.
    emit adapter.onNotificationSettingsFetched(
        macOS(false, NotificationServerSettings::Supported, NotificationServerSettings::Unsupported));
    EXPECT_TRUE(log.contains(QtInfoMsg,
                             "Settings received: { permission: denied, inpersistent messages: supported, persistent "
                             "messages: unsupported }",
                             category))
        << log.dump().toStdString();
    // This box is the permission prompt caused by the denial. It is cleared so that the last check
    // counts only boxes opened by notifyUser() or the second report.
    EXPECT_EQ(answerer.boxes.size(), 1);
    answerer.boxes.clear();
    // Persistent messages are reported as unsupported, so the request falls back to the
    // inpersistent kind.
    EXPECT_EQ(service->notifyUser({"T", "", "X"}, goCategory(), "s", {}, AtMostPersistent, NotificationDeliveryTime(),
                                  NotificationExpirationTime()),
              NotificationSelector::InpersistentNotification);
    emit adapter.onNotificationSettingsFetched(
        macOS(true, NotificationServerSettings::Unsupported, NotificationServerSettings::Unsupported));
    // With neither kind supported this severity is dropped; it does not turn into a box.
    EXPECT_EQ(service->notifyUser({"T", "", "X"}, goCategory(), "s", {}, AtMostPersistent, NotificationDeliveryTime(),
                                  NotificationExpirationTime()),
              NotificationSelector::Ignore);
    // The one entry comes from the inpersistent request; the ignored one added nothing.
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(answerer.boxes.isEmpty());
}

// The first failure warns and further ones stay quiet until a delivery succeeds, which arms the
// warning again. For a, b, c and d that gives warnings for a and d, while the signals report all
// four outcomes.
TEST_F(NotificationServiceTest, FailedDeliveriesWarnOncePerOutage)
{
    QStringList outcomes;
    QObject::connect(service.get(), &VumoUILib::NotificationService::notificationDelivered, service.get(),
                     [&](const QString &id) { outcomes << "delivered " + id; });
    QObject::connect(service.get(), &VumoUILib::NotificationService::notificationDeliveryFailed, service.get(),
                     [&](const QString &id) { outcomes << "failed " + id; });
    testsupport::LogCapture log;
    emit adapter.onNotificationDeliveryFailed("a", "no server");
    emit adapter.onNotificationDeliveryFailed("b", "no server");
    emit adapter.onNotificationDelivered("c");
    emit adapter.onNotificationDeliveryFailed("d", "refused");
    EXPECT_EQ(outcomes, (QStringList{"failed a", "failed b", "delivered c", "failed d"}));
    int warnings = 0;
    // Each comparison adds 0 or 1, so only warnings in the service's own category are counted.
    for (const testsupport::CapturedMessage &message : log.messages())
        warnings += message.type == QtWarningMsg && message.category == category;
    EXPECT_EQ(warnings, 2) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QtWarningMsg, "Notification with id a could not be delivered: no server", category));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Notification with id d could not be delivered: refused", category));
}
