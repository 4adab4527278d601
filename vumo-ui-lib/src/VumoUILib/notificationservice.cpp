/*
 * Chooses how a message reaches the user, remembers which action belongs to which button, and
 * emits that action once the button is pressed. notifyUser() decides by severity and the last
 * received server settings between a desktop notification, sent as a signal to an adapter, and a
 * modal message box; both ways first record their actions in dispatchMap. Answers from the desktop
 * or from the box meet in dispatchAssociatedAction(). connectToAdapter() has to run before
 * anything is sent, since a signal without a receiver is lost. The later part emits sample
 * notifications for trying out the desktop.
 */
#include "notificationservice.h"

#include <VumoUILib/notificationserviceadapter.h>
#include <VumoUILib/settingservice.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>

using VumoUILib::NotificationActivation;
using VumoUILib::NotificationCategory;
using VumoUILib::NotificationContent;
using VumoUILib::NotificationDeliveryTime;
using VumoUILib::NotificationExpirationTime;
using VumoUILib::NotificationIdentifier;
using VumoUILib::NotificationServerSettings;

namespace {

// Signals name the identifier by its alias; spies and queued connections
// need that name known from the library's loading on.
const int identifierTypeId =
    qRegisterMetaType<VumoUILib::NotificationIdentifier>("VumoUILib::NotificationIdentifier");

} // namespace

// The logging macros call this function for their category. The static inside is built at the
// first call, so logging also works while other globals are still being constructed, and each call
// returns the same object.
const QLoggingCategory &VumoUILibNotificationServiceLogging()
{
    static const QLoggingCategory category("ch.orlaxe.vumo.vumoui.NotificationService");
    return category;
}

namespace VumoUILib {

NotificationService::NotificationService(const SettingService &settingService, QObject *parent)
    : QObject(parent)
    , settingService(settingService)
{
}

// Wires both directions: requests go out to the adapter, while activations, settings and delivery
// results come back. The connections are not unique ones, so a second call with the same adapter
// would double them and each notification would be sent twice.
void NotificationService::connectToAdapter(VumoUILib::NotificationServiceAdapter *adapter)
{
    using Adapter = VumoUILib::NotificationServiceAdapter;
    connect(this, &NotificationService::sendNotification, adapter, &Adapter::sendNotification);
    connect(this, &NotificationService::cancelNotification, adapter, &Adapter::cancelNotification);
    connect(this, &NotificationService::fetchNotificationSettings, adapter, &Adapter::fetchNotificationSettings);
    connect(adapter, &Adapter::onNotificationActivated, this, &NotificationService::onNotificationActivated);
    connect(adapter, &Adapter::onNotificationSettingsFetched, this, &NotificationService::onNotificationSettingsFetched);
    connect(adapter, &Adapter::onNotificationDelivered, this, &NotificationService::onNotificationDelivered);
    connect(adapter, &Adapter::onNotificationDeliveryFailed, this, &NotificationService::onNotificationDeliveryFailed);
}

// The choice rests on the settings stored by the last onNotificationSettingsFetched(). The return
// value names the way that was selected, not a success: with notifications disabled,
// recordDispatches() stops either way, yet the choice is returned all the same. If the message box
// is chosen, the call returns only after the user has closed it.
NotificationSelector::Action NotificationService::notifyUser(const NotificationContent &content,
                                                             const NotificationCategory &category,
                                                             const NotificationIdentifier &identifier,
                                                             const DispatchVec &actionDispatches,
                                                             const NotificationSeverity &severity,
                                                             const NotificationDeliveryTime &time,
                                                             const NotificationExpirationTime &expirationTime)
{
    const NotificationSelector::Action choice = NotificationSelector::selectAction(severity, serverSettings);
    switch (choice) {
    case NotificationSelector::InpersistentNotification:
    case NotificationSelector::PersistentNotification:
        // How long it stays is the notification centre's business.
        sendInteractiveNotification(content, category, time, expirationTime, identifier, actionDispatches);
        break;
    case NotificationSelector::MessageBox:
        sendMessageBox(content, category, time, expirationTime, identifier, actionDispatches);
        break;
    // Nothing is recorded here either, so the identifier stays free for a later notification with
    // actions of its own.
    default:
        qCDebug(VumoUILibNotificationServiceLogging).noquote()
            << "notifyUser(...) deemed a called notification unimportant due to its severity parameter and the "
               "server settings and did not take action.";
        break;
    }
    return choice;
}

// The common gate of both ways to show a message. False means that notifications are disabled, in
// which case nothing is stored and the caller must not show anything. True also covers an
// identifier that is already known; its earlier table is kept, so a different set of actions needs
// a different identifier.
bool NotificationService::recordDispatches(const NotificationIdentifier &identifier,
                                           const DispatchVec &actionDispatches)
{
    if (!settingService.notificationsEnabled()) {
        qCWarning(VumoUILibNotificationServiceLogging).noquote()
            << "Notifications are disabled. Skipping sending interactive notification with id " + identifier;
        return false;
    }
    qCDebug(VumoUILibNotificationServiceLogging) << "Setting up dispatchMap for interactive notification";
    // The first table under an identifier stays, and in it the first pair of
    // an action identifier.
    if (!dispatchMap.specificActions.contains(identifier)) {
        QMap<QString, Actions::Action> actions;
        // insert() would overwrite an existing entry, hence the check before it. From the pairs
        // (a, X), (a, Y), (b, Z) the table becomes a to X and b to Z.
        for (const auto &dispatch : actionDispatches) {
            if (!actions.contains(dispatch.first))
                actions.insert(dispatch.first, dispatch.second);
        }
        dispatchMap.specificActions.insert(identifier, actions);
    }
    return true;
}

void NotificationService::sendInteractiveNotification(const NotificationContent &content,
                                                      const NotificationCategory &category,
                                                      const NotificationDeliveryTime &time,
                                                      const NotificationExpirationTime &expirationTime,
                                                      const NotificationIdentifier &identifier,
                                                      const DispatchVec &actionDispatches)
{
    // The actions must be recorded before the signal goes out: over a direct connection an
    // activation could come back before emit returns, and it would find no table.
    if (!recordDispatches(identifier, actionDispatches))
        return;
    emit sendNotification(content, category, time, expirationTime, identifier);
}

// Shows the message in a modal box and treats the pressed button like an activation from the
// desktop. The two times are unnamed because they have no effect here: the box opens at once and
// stays until it is closed.
void NotificationService::sendMessageBox(const NotificationContent &content, const NotificationCategory &category,
                                         const NotificationDeliveryTime &, const NotificationExpirationTime &,
                                         const NotificationIdentifier &identifier,
                                         const DispatchVec &actionDispatches)
{
    if (!recordDispatches(identifier, actionDispatches))
        return;

    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setToolTip(QStringLiteral("Vumo suite"));
    // Texts may come from the local service: never read as rich text.
    box.setTextFormat(Qt::PlainText);
    // Title, subtitle and text each get a line of their own: "A", "B", "C" become three lines.
    // Without a subtitle its line is left out, so "A" is followed directly by "C" with no gap.
    QString text = content.title + QLatin1Char('\n');
    if (!content.subtitle.isEmpty())
        text += content.subtitle + QLatin1Char('\n');
    box.setText(text + content.text);

    // The box reports the pressed button as a pointer, so each pointer is kept beside the action
    // it stands for. The buttons belong to the box, which means these entries are of use only
    // while it exists.
    struct ActionBundle
    {
        QAbstractButton *button;
        NotificationCategory::Action action;
    };
    QVector<ActionBundle> bundles;
    for (const NotificationCategory::Action &action : category.action_vec()) {
        // Other kinds of action, such as a text field, have no counterpart in the box and are left
        // out.
        if (action.type() != NotificationCategory::Action::Button)
            continue;
        bundles.append({box.addButton(action.buttonName(), QMessageBox::NoRole), action});
    }
    // Gives the user a way out without choosing an action, even if the category has no buttons. It
    // is not among the bundles, so pressing it dispatches nothing.
    box.addButton(QMessageBox::Abort);

    // exec() runs an event loop of its own, so other slots of this object can be called before it
    // returns. The bundles are copies, and no iterator into dispatchMap is held across this call.
    box.exec();

    // qAsConst() keeps the loop from detaching the vector. The lookup takes the same path as an
    // activation from the desktop, so a general action comes first here too.
    for (const ActionBundle &bundle : qAsConst(bundles)) {
        if (bundle.button == box.clickedButton()) {
            dispatchAssociatedAction(bundle.action.identifier(), identifier);
            break;
        }
    }
}

// Receives the user's answer from the adapter. The identifiers come from outside and need not be
// known here; a pair without a stored action ends in the lookup without any effect.
void NotificationService::onNotificationActivated(const NotificationActivation &activation)
{
    qCDebug(VumoUILibNotificationServiceLogging).noquote()
        << "Notification received: action id=" + activation.actionIdentifier + ", reply=" + activation.reply
               + ", notification id=" + activation.notificationIdentifier;
    // The stored action goes out as it is; the reply text goes no further.
    dispatchAssociatedAction(activation.actionIdentifier, activation.notificationIdentifier);
}

// Looks in two places, in this order: the general actions, which hold for any notification, and
// then the table recorded for this notification. With "Interago" and the check-for-updates
// identifier, the second step finds the action that sendInteractiveNotification() recorded,
// provided no general action uses the same identifier. If neither place knows the action, nothing
// is emitted.
void NotificationService::dispatchAssociatedAction(const QString &actionIdentifier,
                                                   const QString &notificationIdentifier)
{
    const auto general = dispatchMap.generalActions.constFind(actionIdentifier);
    if (general != dispatchMap.generalActions.constEnd()) {
        qCDebug(VumoUILibNotificationServiceLogging).noquote()
            << "Dispatching general action defined for identifier " + actionIdentifier + ": "
                   + Actions::getTypeString(general.value());
        const Actions::Action action = general.value();
        emit dispatchAction(action);
        return;
    }
    // constFind() instead of the index operator, which would insert an empty table for an unknown
    // identifier. recordDispatches() would then take that identifier as known and drop the actions
    // of its first real notification.
    const auto specific = dispatchMap.specificActions.constFind(notificationIdentifier);
    if (specific == dispatchMap.specificActions.constEnd())
        return;
    const auto found = specific->constFind(actionIdentifier);
    if (found == specific->constEnd())
        return;
    qCDebug(VumoUILibNotificationServiceLogging).noquote()
        << "Dispatching specific action defined for notification identifier " + notificationIdentifier
               + " and action identifier " + actionIdentifier + ": " + Actions::getTypeString(found.value());
    // A copy: a receiver may send further notifications, which grows the tables.
    const Actions::Action action = found.value();
    emit dispatchAction(action);
}

void NotificationService::onNotificationSettingsFetched(const NotificationServerSettings &settings)
{
    qCInfo(VumoUILibNotificationServiceLogging).nospace() << "Settings received: " << settings;
    // Stored before the signal below, so that a receiver calling notifyUser() right away is
    // already judged by the new settings. For the signal it is enough that one kind is anything
    // but Unknown; two Unknown values give false.
    serverSettings = settings;
    // The application reports both kinds unknown while no server answers.
    emit notificationServerChanged(settings.supportsInpersistentNotifications() != NotificationServerSettings::Unknown
                                   || settings.supportsPersistentNotifications() != NotificationServerSettings::Unknown);
    // The prompt is shown once at most for each time the flag is set. While the status is anything
    // other than Denied the flag stays as it is, so a later answer can still bring the prompt up.
    if (settings.permissionStatus() == NotificationServerSettings::Denied && permissionPromptPending) {
        // Cleared before the prompt opens: the box runs an event loop, and settings arriving
        // meanwhile would otherwise open a second one.
        permissionPromptPending = false;
        showPermissionPrompt();
    }
}

void NotificationService::onNotificationDelivered(const NotificationIdentifier &identifier)
{
    // Only the first delivery after a failure is logged and ends the outage; the signal below goes
    // out for every delivery.
    if (deliveryOutage) {
        deliveryOutage = false;
        qCInfo(VumoUILibNotificationServiceLogging) << "Notifications are delivered again";
    }
    emit notificationDelivered(identifier);
}

// Works with onNotificationDelivered() through deliveryOutage. The sequence failed, failed,
// delivered, failed is logged as warning, debug, info, warning. The level changes only the log:
// the signal is emitted for each failure.
void NotificationService::onNotificationDeliveryFailed(const NotificationIdentifier &identifier,
                                                       const QString &error)
{
    // One warning for as long as the desktop does not show notifications.
    if (!deliveryOutage) {
        deliveryOutage = true;
        qCWarning(VumoUILibNotificationServiceLogging).noquote()
            << "Notification with id " + identifier + " could not be delivered: " + error
                   + ". Messages wait until notifications can be delivered again.";
    } else {
        qCDebug(VumoUILibNotificationServiceLogging).noquote()
            << "Notification with id " + identifier + " could not be delivered: " + error;
    }
    emit notificationDeliveryFailed(identifier);
}

// Blocks until the user closes it. It has no parent window, so it can also appear when no window
// of the application is open.
void NotificationService::showPermissionPrompt()
{
    qCDebug(VumoUILibNotificationServiceLogging) << "Showing permission prompt";
    QMessageBox::information(nullptr, tr("Vumo Suite"),
                             tr("Vumo is not allowed to send notifications.\nFor the best user experience please "
                                "allow Vumo to send notifications.\n\n")
                                 + tr("Permissions can be set in the desktop's notification settings -> Vumo"),
                             QMessageBox::Ok, QMessageBox::NoButton);
}

} // namespace VumoUILib

// --- debug window ------------------------------------------------------------

namespace {

using Action = NotificationCategory::Action;

QString nowAsText()
{
    return QDateTime::currentDateTime().toString(Qt::TextDate);
}

// The number must lie between 1 and 5, since it indexes both tables without a check. button(2) has
// the identifier "ID_SECOND_BUTTON_ACTION" and the label "Second button".
Action button(int number)
{
    static const char *const names[] = {"FIRST", "SECOND", "THIRD", "FOURTH", "FIFTH"};
    static const char *const labels[] = {"First", "Second", "Third", "Fourth", "Fifth"};
    return Action::createButtonAction(QStringLiteral("ID_%1_BUTTON_ACTION").arg(QLatin1String(names[number - 1])),
                                      QStringLiteral("%1 button").arg(QLatin1String(labels[number - 1])));
}

// Keeps order and repetitions: {1, 2, 1} gives three actions, of which the first and the last
// share an identifier.
QVector<Action> buttons(std::initializer_list<int> numbers)
{
    QVector<Action> actions;
    for (int number : numbers)
        actions.append(button(number));
    return actions;
}

// Text typed into this field comes back as the reply of the activation, which
// onNotificationActivated() only writes to the log.
Action textPrompt()
{
    return Action::createTextFieldAction(QStringLiteral("ID_TEXT_FIELD_ACTION"), QStringLiteral("Custom placeholder text"),
                                         QStringLiteral("Custom reply button"));
}

// Used both for the button in the category and as the key in the dispatch table. The two must be
// equal, or pressing the button would find no action.
const QString checkForUpdatesIdentifier = QStringLiteral("ID_INTERACTIVE_CHECK_FOR_UPDATES");

NotificationCategory checkForUpdatesCategory()
{
    return NotificationCategory::createStandardCategory(
        {Action::createButtonAction(checkForUpdatesIdentifier, QStringLiteral("CheckforUpdates"))});
}

VumoUILib::NotificationService::DispatchVec checkForUpdatesDispatch()
{
    return {{checkForUpdatesIdentifier, Actions::checkForUpdates()}};
}

NotificationCategory standard(const QVector<Action> &actions = {})
{
    return NotificationCategory::createStandardCategory(actions);
}

} // namespace

namespace VumoUILib {

// Like the other samples that emit sendNotification directly, this passes by notifyUser() and
// recordDispatches(). Neither the severity nor the setting that disables notifications applies,
// and no actions are recorded, so a button in such a sample has an effect only if a general action
// carries its identifier.
void NotificationService::sendTestNotificationToOS()
{
    emit sendNotification({QStringLiteral("Hello World"), nowAsText(),
                           QStringLiteral("Cän we älsö speak in gÖrmün ÄpostrÜphs?")},
                          standard(), NotificationDeliveryTime(), NotificationExpirationTime(), NotificationIdentifier());
}

void NotificationService::sendDoubleTitleLineNotificationToOS()
{
    emit sendNotification(
        {QStringLiteral("Double Title Line Notification that goes over one line due to it being so big"), nowAsText(),
         QStringLiteral("The Title should go over two lines")},
        standard(), NotificationDeliveryTime(), NotificationExpirationTime(), NotificationIdentifier());
}

void NotificationService::sendSansSubtitleNotificationToOS()
{
    emit sendNotification({QStringLiteral("No subtitle notification"), QString(),
                           QStringLiteral("There should not be a subtitle in this notification")},
                          standard(), NotificationDeliveryTime(), NotificationExpirationTime(), NotificationIdentifier());
}

void NotificationService::sendHugeTextNotificationToOS()
{
    emit sendNotification(
        {QStringLiteral("Huge text notification"), nowAsText(),
         QStringLiteral("There is lots and lots of text in this notification, mainly to see how much text we can fit "
                        "into the different OS-specific kinds of notifications and thereby estimate how useful the "
                        "notifications are based on the need of the application and how much text is generally "
                        "minimally needed to cover the essential information due to being delivered to the one "
                        "being notified.")},
        standard(), NotificationDeliveryTime(), NotificationExpirationTime(), NotificationIdentifier());
}

void NotificationService::sendOneButtonNotificationToOS()
{
    emit sendNotification(
        {QStringLiteral("One button notification"), QStringLiteral("Not two, not three, one."),
         QStringLiteral("There is one button in the contents of this notification.")},
        standard({Action::createButtonAction(QStringLiteral("ID_SINGLE_BUTTON_ACTION"),
                                             QStringLiteral("Single button action"))}),
        NotificationDeliveryTime(), NotificationExpirationTime(), NotificationIdentifier());
}

void NotificationService::sendTwoButtonNotificationToOS()
{
    emit sendNotification({QStringLiteral("Two button notification"), QStringLiteral("Not one, not three, two."),
                           QStringLiteral("There are two buttons in the contents of this notification.")},
                          standard(buttons({1, 2})), NotificationDeliveryTime(), NotificationExpirationTime(),
                          NotificationIdentifier());
}

void NotificationService::sendThreeButtonNotificationToOS()
{
    emit sendNotification({QStringLiteral("Three button notification"),
                           QStringLiteral("Three thee shall count and the count shall be three"),
                           QStringLiteral("There are three buttons in the contents of this notification.")},
                          standard(buttons({1, 2, 3})), NotificationDeliveryTime(), NotificationExpirationTime(),
                          NotificationIdentifier());
}

void NotificationService::sendTextPromptNotificationToOS()
{
    emit sendNotification({QStringLiteral("Text prompt notification"), QStringLiteral("Can be answered with text"),
                           QStringLiteral("There is a text prompt in the contents of this notification.")},
                          standard({textPrompt()}), NotificationDeliveryTime(), NotificationExpirationTime(),
                          NotificationIdentifier());
}

// The text field stands first and the two buttons after it, three actions in all.
void NotificationService::sendMixedButtonTextPromptNotificationToOS()
{
    emit sendNotification({QStringLiteral("Mixed notification"), QStringLiteral("Has text prompt and buttons"),
                           QStringLiteral("Hopefully the API supports this")},
                          standard(QVector<Action>{textPrompt()} + buttons({1, 2})), NotificationDeliveryTime(),
                          NotificationExpirationTime(), NotificationIdentifier());
}

void NotificationService::sendFiveActionNotificationToOS()
{
    emit sendNotification({QStringLiteral("Five action notification"), QStringLiteral("That's a lot"),
                           QStringLiteral("Five actions are here.")},
                          standard(buttons({1, 2, 3, 4, 5})), NotificationDeliveryTime(), NotificationExpirationTime(),
                          NotificationIdentifier());
}

// The list runs through 1 to 5 twice and then adds 3, 4 and 5, which makes 5 + 5 + 3 = 13 actions
// with only five different identifiers: the first two occur twice, the other three three times.
void NotificationService::sendthirteenActionNotificationToOS()
{
    // Repeated identifiers on purpose: what the desktop makes of them.
    emit sendNotification({QStringLiteral("Thirteen action notification"), QStringLiteral("Now you're pushing it"),
                           QStringLiteral("Let's see how many actions the API supports")},
                          standard(buttons({1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 3, 4, 5})),
                          NotificationDeliveryTime::createASAPDeliveryTime(),
                          NotificationExpirationTime::createMomentaryExpirationTime(), QStringLiteral("Anna"));
}

// The delivery time is a point in time, not a delay: called at 10:00:00 it names 10:00:05. No
// timer runs here, the signal goes out at once and the waiting is left to the receiver.
void NotificationService::scheduleFiveSecondsNotification()
{
    emit sendNotification({QStringLiteral("Five second scheduled notification"),
                           QStringLiteral("Should have arrived delayed by about 5 seconds."),
                           QStringLiteral("There are two buttons in the contents of this notification.")},
                          standard(buttons({1, 2})),
                          NotificationDeliveryTime::createSetTimeDeliveryTime(QDateTime::currentDateTime().addSecs(5)),
                          NotificationExpirationTime(), NotificationIdentifier());
}

// 300 seconds are 5 times 60, counted from the moment of the call.
void NotificationService::scheduleFiveMinutesNotification()
{
    emit sendNotification({QStringLiteral("Five minute scheduled notification"),
                           QStringLiteral("Should have arrived delayed by about 5 minutes."),
                           QStringLiteral("There are two buttons in the contents of this notification.")},
                          standard(buttons({1, 2})),
                          NotificationDeliveryTime::createSetTimeDeliveryTime(QDateTime::currentDateTime().addSecs(300)),
                          NotificationExpirationTime(), NotificationIdentifier());
}

// addDays(1) keeps the time of day, whereas adding 86400 seconds would shift it by an hour when
// the clocks change in between.
void NotificationService::scheduleOneDayNotification()
{
    emit sendNotification({QStringLiteral("One day scheduled notification"),
                           QStringLiteral("Should have arrived delayed by about a day."),
                           QStringLiteral("There are two buttons in the contents of this notification.")},
                          standard(buttons({1, 2})),
                          NotificationDeliveryTime::createSetTimeDeliveryTime(QDateTime::currentDateTime().addDays(1)),
                          NotificationExpirationTime(), NotificationIdentifier());
}

// The fixed identifier is what cancelDaisyNotification() refers to, so the two must stay equal.
// The five seconds leave time to cancel before the notification is due.
void NotificationService::sendDaisyNotification()
{
    emit sendNotification({QStringLiteral("Daisy notification"),
                           QStringLiteral("Identified as \"Daisy\" delayed by 5 seconds."),
                           QStringLiteral("Identification allows for cancellation.")},
                          standard(buttons({1, 2})),
                          NotificationDeliveryTime::createSetTimeDeliveryTime(QDateTime::currentDateTime().addSecs(5)),
                          NotificationExpirationTime::createPersistantExpirationTime(), QStringLiteral("Daisy"));
}

// Only passes the request on to the adapter. It can be called without a preceding Daisy
// notification, since nothing is looked up here.
void NotificationService::cancelDaisyNotification()
{
    emit cancelNotification(QStringLiteral("Daisy"));
}

void NotificationService::sendReminderNotification()
{
    emit sendNotification({QStringLiteral("Reminder notification"), QStringLiteral("You can snooze it."),
                           QStringLiteral("This should conform to the native 'reminder' type notification.")},
                          NotificationCategory::createReminderCategory(QStringLiteral("Custom snooze button"),
                                                                       QStringLiteral("Custom dismiss button")),
                          NotificationDeliveryTime(), NotificationExpirationTime(), NotificationIdentifier());
}

// The overload without parameters fills in sample values for the one above. Unlike the direct
// samples it records its action, so it respects the setting that disables notifications, and its
// button leads to dispatchAction. Sending it again keeps the first table, which has the same
// content.
void NotificationService::sendInteractiveNotification()
{
    const QString identifier = QStringLiteral("Interago");
    qDebug() << "Sending interactive notification...";
    sendInteractiveNotification({QStringLiteral("Interactive notification"), QStringLiteral("Identified as ") + identifier,
                                 QStringLiteral("Actions are dispatched when you activate this")},
                                checkForUpdatesCategory(), NotificationDeliveryTime(), NotificationExpirationTime(),
                                identifier, checkForUpdatesDispatch());
}

// Takes the full path through notifyUser(), so what appears depends on the current server settings
// and may be a box that blocks. The number is cast without a check; the callers below pass 0 to 4.
// Each level has its own identifier, such as "Sev3", and therefore its own dispatch table.
void NotificationService::sendSeverityNotification(int severity, const QString &text)
{
    const QString identifier = QStringLiteral("Sev%1").arg(severity);
    qDebug() << "Sending interactive notification...";
    notifyUser({QStringLiteral("Severity %1 notification").arg(severity), QStringLiteral("Identified as ") + identifier,
                text},
               checkForUpdatesCategory(), identifier, checkForUpdatesDispatch(),
               static_cast<NotificationSeverity>(severity), NotificationDeliveryTime(), NotificationExpirationTime());
}

void NotificationService::sendSeverity0Notification()
{
    sendSeverityNotification(0, QStringLiteral("This is at most an inpersistent notification"));
}

void NotificationService::sendSeverity1Notification()
{
    sendSeverityNotification(1, QStringLiteral("This is at most a persistent notification"));
}

// From this level on the sample text names a lower bound, "at least", where levels 0 and 1 name an
// upper one. The text is only shown; the decision is made by NotificationSelector.
void NotificationService::sendSeverity2Notification()
{
    sendSeverityNotification(2, QStringLiteral("This is at least an inpersistent notification"));
}

void NotificationService::sendSeverity3Notification()
{
    sendSeverityNotification(3, QStringLiteral("This is at least a persistent notification"));
}

void NotificationService::sendSeverity4Notification()
{
    sendSeverityNotification(4, QStringLiteral("This is at least a messagebox"));
}

} // namespace VumoUILib
