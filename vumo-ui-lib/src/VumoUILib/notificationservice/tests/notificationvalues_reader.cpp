// Builds and reads every notification value type the way the application
// does: through the library's headers and the symbols libvumo-ui-lib exports.
// Exits non-zero and names the first value that reads wrong.
#include <VumoUILib/notificationservice/notificationactivation.h>
#include <VumoUILib/notificationservice/notificationcategory.h>
#include <VumoUILib/notificationservice/notificationcontent.h>
#include <VumoUILib/notificationservice/notificationdeliverytime.h>
#include <VumoUILib/notificationservice/notificationexpirationtime.h>
#include <VumoUILib/notificationservice/notificationidentifier.h>
#include <VumoUILib/notificationservice/notificationselector.h>
#include <VumoUILib/notificationservice/notificationserversettings.h>

#include <QVariant>

#include <cstdio>

using namespace VumoUILib;

namespace {

// Number of failed checks, which main() turns into the exit status.
int failures = 0;

// Reports a wrong value and carries on, so that one run names each failed check and not just the
// first.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "wrong: %s\n", what);
        ++failures;
    }
}

} // namespace

int main()
{
    // Used again at the end, as the notification identifier of the activation.
    const NotificationIdentifier identifier = QStringLiteral("n-1");

    NotificationContent content;
    content.title = QStringLiteral("Title");
    content.subtitle = QStringLiteral("Subtitle");
    content.text = QStringLiteral("Text");
    // The trip through QVariant needs a type that Qt's meta-type system knows and can copy. The
    // category, settings and activation below take the same trip.
    const NotificationContent copied = QVariant::fromValue(content).value<NotificationContent>();
    check(copied.title == "Title" && copied.subtitle == "Subtitle" && copied.text == "Text", "content");

    using Action = NotificationCategory::Action;
    // The constructor takes type, identifier, button name and placeholder, in that order; a button
    // leaves the last one empty.
    const Action constructed(Action::Button, "c", "C", QString());
    const NotificationCategory category = NotificationCategory::createStandardCategory(
        {constructed, Action::createButtonAction("b", "B"), Action::createTextFieldAction("t", "hint", "Send")});
    const NotificationCategory viaVariant = QVariant::fromValue(category).value<NotificationCategory>();
    check(viaVariant.type() == NotificationCategory::Standard && viaVariant.action_vec().size() == 3, "category");
    check(viaVariant.action_vec().at(0).identifier() == "c", "constructed action");
    check(viaVariant.action_vec().at(1).type() == Action::Button && viaVariant.action_vec().at(1).buttonName() == "B",
          "button action");
    // createTextFieldAction() takes the placeholder before the button name, the reverse of the
    // constructor: "t", "hint", "Send" has to read back as placeholder "hint" and button "Send".
    const Action &field = viaVariant.action_vec().at(2);
    check(field.type() == Action::TextField && field.identifier() == "t" && field.placeHolderText() == "hint"
              && field.buttonName() == "Send",
          "text-field action");
    // A default action is of no kind, so it cannot be mistaken for a button.
    check(Action().type() == Action::None, "default action");
    // The two arguments are labels only. The identifiers are the library's own, snooze first and
    // dismiss second, so code that handles a press can compare against them whatever the labels
    // say.
    const NotificationCategory reminder = NotificationCategory::createReminderCategory("Later", "Done");
    check(reminder.type() == NotificationCategory::Reminder && reminder.action_vec().size() == 2
              && reminder.action_vec().at(0).identifier() == NotificationCategory::snoozeButtonIdentifier()
              && reminder.action_vec().at(1).identifier() == NotificationCategory::dismissButtonIdentifier(),
          "reminder category");
    // The type is kept even with an empty list of actions, and a default category is Standard.
    check(NotificationCategory(NotificationCategory::Reminder, {}).type() == NotificationCategory::Reminder
              && NotificationCategory().type() == NotificationCategory::Standard,
          "category constructors");

    // A fixed moment in UTC, so the comparisons depend neither on the clock nor on the local time
    // zone.
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(1717230600, Qt::UTC);
    const NotificationDeliveryTime at = NotificationDeliveryTime::createSetTimeDeliveryTime(moment);
    check(at.type() == NotificationDeliveryTime::SetTime && at.time() == moment, "set-time delivery");
    // The factory and the default constructor have to agree on the type, and a null time has to
    // stay null.
    check(NotificationDeliveryTime::createASAPDeliveryTime().type() == NotificationDeliveryTime::ASAP
              && NotificationDeliveryTime(NotificationDeliveryTime::ASAP, QDateTime()).time().isNull()
              && NotificationDeliveryTime().type() == NotificationDeliveryTime::ASAP,
          "ASAP delivery");

    // Of the expirations built here only this one carries a moment.
    const NotificationExpirationTime custom = NotificationExpirationTime::createCustomLifeTimeExpirationTime(moment);
    check(custom.type() == NotificationExpirationTime::CustomLifeTime && custom.expirationTime() == moment,
          "custom expiration");
    // Momentary is the default; Persistant built with a null time has to keep it null.
    check(NotificationExpirationTime::createMomentaryExpirationTime().type() == NotificationExpirationTime::Momentary
              && NotificationExpirationTime::createPersistantExpirationTime().type()
                  == NotificationExpirationTime::Persistant
              && NotificationExpirationTime(NotificationExpirationTime::Persistant, QDateTime()).expirationTime().isNull()
              && NotificationExpirationTime().type() == NotificationExpirationTime::Momentary,
          "expirations");

    // These settings serve three checks: the trip through QVariant, the debug text and the
    // selection at the end.
    const NotificationServerSettings settings = NotificationServerSettings::createMacOSServerSettings(
        true, NotificationServerSettings::Supported, NotificationServerSettings::Unsupported);
    const NotificationServerSettings viaSettingsVariant =
        QVariant::fromValue(settings).value<NotificationServerSettings>();
    // The factory's bool has to come back as Granted, and the operating system is set by the
    // choice of factory.
    check(viaSettingsVariant.operatingSystem == NotificationServerSettings::MacOS
              && viaSettingsVariant.permissionStatus() == NotificationServerSettings::Granted
              && viaSettingsVariant.supportsInpersistentNotifications() == NotificationServerSettings::Supported
              && viaSettingsVariant.supportsPersistentNotifications() == NotificationServerSettings::Unsupported,
          "macOS settings");
    check(NotificationServerSettings::createWindowsServerSettings(false, NotificationServerSettings::Unknown,
                                                                  NotificationServerSettings::Unknown)
                  .operatingSystem
              == NotificationServerSettings::Windows,
          "Windows settings");
    // Without a report the permission counts as denied.
    check(NotificationServerSettings().permissionStatus() == NotificationServerSettings::Denied, "default settings");
    QString text;
    // The temporary QDebug ends with this statement, so the text is complete on the next line. The
    // check uses startsWith because QDebug may put a space after an item.
    QDebug(&text) << settings;
    check(text.startsWith("{ permission: granted, inpersistent messages: supported, persistent messages: unsupported }"),
          "settings debug text");

    const NotificationActivation activation("act", "reply", identifier);
    const NotificationActivation viaActivationVariant =
        QVariant::fromValue(activation).value<NotificationActivation>();
    check(viaActivationVariant.actionIdentifier == "act" && viaActivationVariant.reply == "reply"
              && viaActivationVariant.notificationIdentifier == "n-1",
          "activation");
    // A press without typed text is an activation with an empty reply.
    check(NotificationActivation().reply.isEmpty(), "default activation");

    // The severity allows a persistent message, but the settings above support only the
    // inpersistent kind, so the selection has to step down.
    check(NotificationSelector::selectAction(AtMostPersistent, settings) == NotificationSelector::InpersistentNotification,
          "selection");

    // The confirmation goes to stdout and wrong values to stderr; a calling script needs only the
    // exit status, 0 or 1.
    if (failures == 0)
        std::printf("every notification value type read back\n");
    return failures == 0 ? 0 : 1;
}
