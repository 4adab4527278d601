/*
 * Pins down the notification value types on their own, with no service running: settings,
 * categories and times are built through constructors and factories, then read back through
 * getters or debug text. The largest part drives NotificationSelector from a table of expected
 * actions, one row per pair of support answers and one column per severity, so a change to the
 * selection rule has to be mirrored there. The tests share no mutable state; order matters for the
 * first one alone, because it looks at type registration.
 */
#include <VumoUILib/notificationservice/notificationactivation.h>
#include <VumoUILib/notificationservice/notificationcategory.h>
#include <VumoUILib/notificationservice/notificationcontent.h>
#include <VumoUILib/notificationservice/notificationdeliverytime.h>
#include <VumoUILib/notificationservice/notificationexpirationtime.h>
#include <VumoUILib/notificationservice/notificationidentifier.h>
#include <VumoUILib/notificationservice/notificationselector.h>
#include <VumoUILib/notificationservice/notificationserversettings.h>

#include <testsupport/qtprinters.h>

#include <QMetaType>

#include <gtest/gtest.h>

using namespace VumoUILib;
using Settings = NotificationServerSettings;
using Category = NotificationCategory;

namespace {

// Must stay the first test of the file: when the whole file runs in one
// process, a later test could register the types through their first use.
TEST(NotificationValuesTest, activationAndSettingsAreMetaTypesBeforeFirstUse)
{
    // Looking a type up by its name does not register it, so the check sees what the library had
    // already done. The names carry the namespace because the adapter's signals spell their
    // parameter types that way.
    EXPECT_NE(QMetaType::type("VumoUILib::NotificationActivation"), int(QMetaType::UnknownType));
    EXPECT_NE(QMetaType::type("VumoUILib::NotificationServerSettings"), int(QMetaType::UnknownType));
}

// One-letter names keep each table row on one line, so that the rows can be compared column by
// column.
constexpr NotificationSelector::Action I = NotificationSelector::InpersistentNotification;
constexpr NotificationSelector::Action P = NotificationSelector::PersistentNotification;
constexpr NotificationSelector::Action M = NotificationSelector::MessageBox;
constexpr NotificationSelector::Action O = NotificationSelector::Ignore;

// One pair of support answers with the action expected for each severity under it.
struct SelectionRow
{
    Settings::BoolExt inpersistent;
    Settings::BoolExt persistent;
    // Indexed by the numeric value of the severity, so the columns must keep the order of the enum
    // from AtMostInpersistent (0) to AtLeastMessageBox (4).
    NotificationSelector::Action bySeverity[5];
};

const SelectionRow selectionTable[] = {
    {Settings::Unknown, Settings::Unknown, {I, P, M, M, M}},
    {Settings::Unknown, Settings::Supported, {I, P, P, P, M}},
    {Settings::Unknown, Settings::Unsupported, {I, I, M, M, M}},
    {Settings::Supported, Settings::Unknown, {I, P, I, M, M}},
    {Settings::Supported, Settings::Supported, {I, P, I, P, M}},
    {Settings::Supported, Settings::Unsupported, {I, I, I, M, M}},
    {Settings::Unsupported, Settings::Unknown, {O, P, M, M, M}},
    {Settings::Unsupported, Settings::Supported, {O, P, P, P, M}},
    {Settings::Unsupported, Settings::Unsupported, {O, O, M, M, M}},
};

// Every cell, under every permission and operating system: neither is consulted.
TEST(NotificationSelectorTest, selectsByTheTableWhateverThePermissionAndSystem)
{
    // Three systems and two permissions repeat each of the 45 cells six times, 270 checks in all.
    // A selector that began to look at either value would fail in some of them.
    const Settings::OperatingSystem systems[] = {Settings::Unspecified, Settings::Windows, Settings::MacOS};
    const Settings::PermissionStatus permissions[] = {Settings::Granted, Settings::Denied};
    for (const SelectionRow &row : selectionTable) {
        // Counts in int because an enum has no increment; the value is cast back for the call and
        // also serves as the column index.
        for (int severity = AtMostInpersistent; severity <= AtLeastMessageBox; ++severity) {
            for (Settings::OperatingSystem system : systems) {
                for (Settings::PermissionStatus permission : permissions) {
                    // EXPECT_EQ does not stop the loops, so several cells can fail in one run. The
                    // trace lasts for one pass of the innermost loop and tells which combination a
                    // failure belongs to.
                    SCOPED_TRACE(testing::Message() << "inpersistent " << row.inpersistent << ", persistent "
                                                    << row.persistent << ", severity " << severity << ", system "
                                                    << system << ", permission " << permission);
                    const Settings settings(system, permission, row.inpersistent, row.persistent);
                    EXPECT_EQ(NotificationSelector::selectAction(NotificationSeverity(severity), settings),
                              row.bySeverity[severity]);
                }
            }
        }
    }
}

// Before the application has answered, the service selects with default settings.
TEST(NotificationSelectorTest, defaultSettingsGivePersistentForSeverityOneAndBoxesFromTwo)
{
    // Default settings have both kinds Unknown, so the five expectations repeat the first row of
    // the table: I, P, M, M, M.
    const Settings defaults;
    EXPECT_EQ(NotificationSelector::selectAction(AtMostInpersistent, defaults), I);
    EXPECT_EQ(NotificationSelector::selectAction(AtMostPersistent, defaults), P);
    EXPECT_EQ(NotificationSelector::selectAction(AtLeastInpersistent, defaults), M);
    EXPECT_EQ(NotificationSelector::selectAction(AtLeastPersistent, defaults), M);
    EXPECT_EQ(NotificationSelector::selectAction(AtLeastMessageBox, defaults), M);
}

// The text of the settings followed by a word: the space before the word shows
// that the stream's spacing was restored.
QString debugText(const Settings &settings)
{
    QString text;
    // The temporary QDebug ends with this statement, which flushes its stream into the string
    // before it is returned.
    QDebug(&text) << settings << "next";
    return text;
}

// Compares the whole text, so the wording, the order of the parts and the blanks inside the braces
// are all fixed by the test.
TEST(NotificationServerSettingsTest, debugTextNamesPermissionAndBothKinds)
{
    struct Case
    {
        Settings settings;
        const char *text;
    };
    // The texts start from the default settings and then vary each word. In the last case the
    // empty word leaves two blanks before the closing brace, one from each side of it.
    const Case cases[] = {
        {Settings(),
         "{ permission: denied, inpersistent messages: unknown, persistent messages: unknown }"},
        {Settings::createMacOSServerSettings(false, Settings::Supported, Settings::Unsupported),
         "{ permission: denied, inpersistent messages: supported, persistent messages: unsupported }"},
        {Settings::createWindowsServerSettings(true, Settings::Unknown, Settings::Supported),
         "{ permission: granted, inpersistent messages: unknown, persistent messages: supported }"},
        // Values outside the enums write no word.
        {Settings(Settings::MacOS, Settings::PermissionStatus(7), Settings::BoolExt(3), Settings::BoolExt(-1)),
         "{ permission: , inpersistent messages: , persistent messages:  }"},
    };
    // The blank before "next" comes from the restored automatic spacing after the settings, the
    // one behind it from the same spacing after the word.
    for (const Case &c : cases)
        EXPECT_EQ(debugText(c.settings), QString::fromUtf8(c.text) + " next ");
}

// The bool of a factory becomes Granted or Denied. Each factory call passes two different support
// answers, so swapping the inpersistent and persistent arguments would show.
TEST(NotificationServerSettingsTest, factoriesSetSystemAndPermission)
{
    const Settings defaults;
    EXPECT_EQ(defaults.operatingSystem, Settings::Unspecified);
    EXPECT_EQ(defaults.permissionStatus(), Settings::Denied);
    EXPECT_EQ(defaults.supportsInpersistentNotifications(), Settings::Unknown);
    EXPECT_EQ(defaults.supportsPersistentNotifications(), Settings::Unknown);

    const Settings mac = Settings::createMacOSServerSettings(false, Settings::Supported, Settings::Unsupported);
    EXPECT_EQ(mac.operatingSystem, Settings::MacOS);
    EXPECT_EQ(mac.permissionStatus(), Settings::Denied);
    EXPECT_EQ(mac.supportsInpersistentNotifications(), Settings::Supported);
    EXPECT_EQ(mac.supportsPersistentNotifications(), Settings::Unsupported);

    const Settings windows = Settings::createWindowsServerSettings(true, Settings::Unsupported, Settings::Unknown);
    EXPECT_EQ(windows.operatingSystem, Settings::Windows);
    EXPECT_EQ(windows.permissionStatus(), Settings::Granted);
    EXPECT_EQ(windows.supportsInpersistentNotifications(), Settings::Unsupported);
    EXPECT_EQ(windows.supportsPersistentNotifications(), Settings::Unknown);
}

// All three arguments are texts, so the compiler cannot notice a swapped order; three distinct
// values make the test notice it.
TEST(NotificationCategoryTest, textFieldFactoryTakesThePlaceholderBeforeTheLabel)
{
    const Category::Action field = Category::Action::createTextFieldAction("reply-id", "Type here", "Send");
    EXPECT_EQ(field.type(), Category::Action::TextField);
    EXPECT_EQ(field.identifier(), "reply-id");
    EXPECT_EQ(field.placeHolderText(), "Type here");
    EXPECT_EQ(field.buttonName(), "Send");

    // A button has no input field, so its placeholder stays empty.
    const Category::Action button = Category::Action::createButtonAction("open-id", "Open");
    EXPECT_EQ(button.type(), Category::Action::Button);
    EXPECT_EQ(button.identifier(), "open-id");
    EXPECT_EQ(button.buttonName(), "Open");
    EXPECT_TRUE(button.placeHolderText().isEmpty());
}

// The caller chooses the two labels, while the identifiers are fixed. They are written out here as
// literals, so changing one in the library fails the test even if the getters follow the change.
TEST(NotificationCategoryTest, reminderHasSnoozeThenDismiss)
{
    const Category reminder = Category::createReminderCategory("Later", "Done");
    EXPECT_EQ(reminder.type(), Category::Reminder);
    // ASSERT rather than EXPECT: at(0) and at(1) below must not run on a shorter list.
    ASSERT_EQ(reminder.action_vec().size(), 2);
    const Category::Action &snooze = reminder.action_vec().at(0);
    const Category::Action &dismiss = reminder.action_vec().at(1);
    EXPECT_EQ(snooze.type(), Category::Action::Button);
    EXPECT_EQ(snooze.identifier(), "ID_STD_REMINDER_ACTION_SNOOZE");
    EXPECT_EQ(snooze.buttonName(), "Later");
    EXPECT_TRUE(snooze.placeHolderText().isEmpty());
    EXPECT_EQ(dismiss.type(), Category::Action::Button);
    EXPECT_EQ(dismiss.identifier(), "ID_STD_REMINDER_ACTION_DISMISS");
    EXPECT_EQ(dismiss.buttonName(), "Done");
    EXPECT_TRUE(dismiss.placeHolderText().isEmpty());
    // The static getters must return the same identifiers as the buttons carry, since they give
    // callers a name for each button without building a category.
    EXPECT_EQ(Category::snoozeButtonIdentifier(), "ID_STD_REMINDER_ACTION_SNOOZE");
    EXPECT_EQ(Category::dismissButtonIdentifier(), "ID_STD_REMINDER_ACTION_DISMISS");
}

// A default category is already Standard, merely without actions, whereas a default action has the
// type None and so differs from both a button and a text field.
TEST(NotificationCategoryTest, defaultsAndStandardCategory)
{
    const Category category;
    EXPECT_EQ(category.type(), Category::Standard);
    EXPECT_TRUE(category.action_vec().isEmpty());

    const Category::Action action;
    EXPECT_EQ(action.type(), Category::Action::None);
    EXPECT_TRUE(action.identifier().isEmpty());
    EXPECT_TRUE(action.buttonName().isEmpty());
    EXPECT_TRUE(action.placeHolderText().isEmpty());

    // Mixes both kinds of action to show that the list is kept in the order given.
    const Category standard = Category::createStandardCategory(
        {Category::Action::createButtonAction("a", "A"), Category::Action::createTextFieldAction("b", "p", "B")});
    EXPECT_EQ(standard.type(), Category::Standard);
    ASSERT_EQ(standard.action_vec().size(), 2);
    EXPECT_EQ(standard.action_vec().at(0).identifier(), "a");
    EXPECT_EQ(standard.action_vec().at(1).identifier(), "b");
}

// A time is present just where the caller supplied one. Momentary and Persistant both have a null
// time, so a reader has to go by the type to tell them apart.
TEST(NotificationTimesTest, factoriesSetTypeAndTime)
{
    // Fixed and in UTC, so the comparisons depend neither on the clock nor on the time zone of the
    // machine.
    const QDateTime moment(QDate(2024, 6, 1), QTime(8, 30), Qt::UTC);

    EXPECT_EQ(NotificationDeliveryTime().type(), NotificationDeliveryTime::ASAP);
    EXPECT_TRUE(NotificationDeliveryTime().time().isNull());
    EXPECT_EQ(NotificationDeliveryTime::createASAPDeliveryTime().type(), NotificationDeliveryTime::ASAP);
    EXPECT_TRUE(NotificationDeliveryTime::createASAPDeliveryTime().time().isNull());
    const NotificationDeliveryTime later = NotificationDeliveryTime::createSetTimeDeliveryTime(moment);
    EXPECT_EQ(later.type(), NotificationDeliveryTime::SetTime);
    EXPECT_EQ(later.time(), moment);

    EXPECT_EQ(NotificationExpirationTime().type(), NotificationExpirationTime::Momentary);
    EXPECT_TRUE(NotificationExpirationTime().expirationTime().isNull());
    const NotificationExpirationTime momentary = NotificationExpirationTime::createMomentaryExpirationTime();
    EXPECT_EQ(momentary.type(), NotificationExpirationTime::Momentary);
    EXPECT_TRUE(momentary.expirationTime().isNull());
    const NotificationExpirationTime custom = NotificationExpirationTime::createCustomLifeTimeExpirationTime(moment);
    EXPECT_EQ(custom.type(), NotificationExpirationTime::CustomLifeTime);
    EXPECT_EQ(custom.expirationTime(), moment);
    const NotificationExpirationTime persistant = NotificationExpirationTime::createPersistantExpirationTime();
    EXPECT_EQ(persistant.type(), NotificationExpirationTime::Persistant);
    EXPECT_TRUE(persistant.expirationTime().isNull());
}

} // namespace
