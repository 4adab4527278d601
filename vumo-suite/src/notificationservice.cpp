/*
 * Carries notification requests from the UI library to the notification server on the session bus,
 * and the results back. Requests arrive as signals of m_adapter, are turned into a
 * UserNotification and handed to m_center; what the center reports is emitted again on m_adapter.
 * The UI hears and sends nothing until connectToUIService has joined its adapter to that one. Two
 * flags span the calls: m_startPending keeps a single request open while the server is being
 * started, and m_serverMissingReported makes a missing server a warning once, until one answers
 * again.
 */
#include "notificationservice.h"

Q_LOGGING_CATEGORY(VumoSuiteMacosNotificationServiceLogging, "ch.orlaxe.vumo.suite.notificationservice")

using notifications::UserNotification;
using VumoUILib::NotificationCategory;
using VumoUILib::NotificationServerSettings;

namespace {

// The key in userInfo for the primary action's identifier. sendNotification stores it there
// because an activation of the primary action tells only its kind, and didActivateNotification
// reads it back.
const QString actionButtonIdentifierKey = QStringLiteral("ActionButtonIdentifier");

// Only the last value depends on the server, through its "persistence" capability; the other two
// are the same for any running server.
NotificationServerSettings settingsOf(const notifications::ServerInformation &server)
{
    return NotificationServerSettings::createMacOSServerSettings(
        true, NotificationServerSettings::Supported,
        server.supports(QStringLiteral("persistence")) ? NotificationServerSettings::Supported
                                                       : NotificationServerSettings::Unsupported);
}

} // namespace

// Orders a category's actions for display: indices holds positions in the category's action list,
// with the primary action first. Buttons keep their order, the first text field moves to the
// front, and further text fields are dropped. For Button, TextField, Button, TextField the indices
// grow as [0], [1, 0], [1, 0, 2], and the last field is left out; the kind is
// ReplyButtonWithAdditionalActions.
ActionAlignment ActionAlignment::createFromCategory(const NotificationCategory &category)
{
    const QVector<NotificationCategory::Action> actions = category.action_vec();
    ActionAlignment alignment;
    if (actions.isEmpty())
        return alignment;
    bool textField = false;
    for (qint32 i = 0; i < actions.size(); ++i) {
        switch (actions.at(i).type()) {
        case NotificationCategory::Action::Button:
            alignment.indices.append(i);
            break;
        case NotificationCategory::Action::TextField:
            if (!textField) {
                alignment.indices.prepend(i);
                textField = true;
            }
            break;
        default:
            break;
        }
    }
    // When the list holds neither buttons nor text fields, indices is empty and the kind still
    // becomes ActionButtonWithAdditionalActions, so users of the result must check indices before
    // taking the first entry.
    if (textField)
        alignment.kind = alignment.indices.size() == 1 ? ReplyButton : ReplyButtonWithAdditionalActions;
    else
        alignment.kind = alignment.indices.size() == 1 ? ActionButton : ActionButtonWithAdditionalActions;
    return alignment;
}

// Wires the adapter and the center together. The lambdas that emit directly on the adapter have it
// as their context, so their connections end with it; as a member it is destroyed before the
// QObject base deletes its children.
NotificationService::NotificationService(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_adapter(std::make_unique<NotificationServiceAdapter>())
    , m_center(new notifications::NotificationCenter(bus, this))
{
    // Direct: each request is done before the library's emission returns.
    connect(m_adapter.get(), &NotificationServiceAdapter::sendNotification, m_adapter.get(),
            [this](const VumoUILib::NotificationContent &content, const NotificationCategory &category,
                   const VumoUILib::NotificationDeliveryTime &time, const VumoUILib::NotificationExpirationTime &,
                   const VumoUILib::NotificationIdentifier &identifier) {
                // The request's expiration time stops here; sendNotification takes no such value.
                sendNotification(content, category, time, identifier);
            },
            Qt::DirectConnection);
    connect(m_adapter.get(), &NotificationServiceAdapter::cancelNotification, m_adapter.get(),
            [this](const VumoUILib::NotificationIdentifier &identifier) { cancelNotification(identifier); },
            Qt::DirectConnection);
    connect(m_adapter.get(), &NotificationServiceAdapter::fetchNotificationSettings, m_adapter.get(),
            [this] { fetchNotificationSettings(); }, Qt::DirectConnection);
    // The library counts a notification as shown only once it is delivered.
    connect(m_center, &notifications::NotificationCenter::didDeliverNotification, m_adapter.get(),
            [this](const UserNotification &notification) {
                emit m_adapter->onNotificationDelivered(notification.identifier);
            });
    connect(m_center, &notifications::NotificationCenter::deliveryFailed, m_adapter.get(),
            [this](const UserNotification &notification, const QString &error) {
                emit m_adapter->onNotificationDeliveryFailed(notification.identifier, error);
            });
    connect(m_center, &notifications::NotificationCenter::serverInformationAnswered, this,
            [this](const notifications::ServerInformation &server) {
                // Cleared before answering, so that a later fetch can ask again if the server is
                // still not running.
                m_startPending = false;
                answerSettings(server);
            });
    // A server that comes after the warning ends it, and the settings say what it can show.
    connect(m_center, &notifications::NotificationCenter::serverAppeared, this, [this] {
        // Without an earlier report of a missing server there is nothing to correct, and no
        // settings are fetched.
        if (m_serverMissingReported)
            fetchNotificationSettings();
    });
    initialize();
}

NotificationService::~NotificationService() = default;

void NotificationService::initialize()
{
    // A second connection would report each activation twice, so repeated calls change nothing.
    if (m_activations)
        return;
    m_activations = connect(m_center, &notifications::NotificationCenter::didActivateNotification, this,
                            &NotificationService::didActivateNotification);
}

// Joins the two adapters: results go from the own adapter to the UI's, requests the other way.
// Each call adds new connections, so calling it twice with the same adapter would carry out each
// request twice.
void NotificationService::connectToUIService(VumoUILib::NotificationServiceAdapter *uiAdapter)
{
    NotificationServiceAdapter *adapter = m_adapter.get();
    connect(adapter, &NotificationServiceAdapter::onNotificationSettingsFetched, uiAdapter,
            &VumoUILib::NotificationServiceAdapter::onNotificationSettingsFetched);
    connect(adapter, &NotificationServiceAdapter::onNotificationActivated, uiAdapter,
            &VumoUILib::NotificationServiceAdapter::onNotificationActivated);
    connect(adapter, &NotificationServiceAdapter::onNotificationDelivered, uiAdapter,
            &VumoUILib::NotificationServiceAdapter::onNotificationDelivered);
    connect(adapter, &NotificationServiceAdapter::onNotificationDeliveryFailed, uiAdapter,
            &VumoUILib::NotificationServiceAdapter::onNotificationDeliveryFailed);
    connect(uiAdapter, &VumoUILib::NotificationServiceAdapter::sendNotification, adapter,
            &NotificationServiceAdapter::sendNotification);
    connect(uiAdapter, &VumoUILib::NotificationServiceAdapter::cancelNotification, adapter,
            &NotificationServiceAdapter::cancelNotification);
    connect(uiAdapter, &VumoUILib::NotificationServiceAdapter::fetchNotificationSettings, adapter,
            &NotificationServiceAdapter::fetchNotificationSettings);
}

// Reports that no notification launched the application; the argument is left untouched, so the
// caller must not read it.
bool NotificationService::parseLaunchNotification(UserNotification *) const
{
    return false;
}

// Sends the notification down the same path as an activation reported by the center.
void NotificationService::propagateNotificationActivation(const UserNotification &notification)
{
    didActivateNotification(notification);
}

// Writes the settings only when it returns true. Unlike fetchNotificationSettings, it neither
// requests a server start nor emits a signal.
bool NotificationService::tryFetchPreferences(NotificationServerSettings *settings)
{
    const notifications::ServerInformation server = m_center->serverInformation();
    if (!server.running)
        return false;
    *settings = settingsOf(server);
    return true;
}

// A running server is answered for at once, and so is one that is neither running nor available,
// as missing. For one that is available but not running, the answer comes later through
// serverInformationAnswered.
void NotificationService::fetchNotificationSettings()
{
    const notifications::ServerInformation server = m_center->serverInformation();
    if (server.available && !server.running) {
        // Asking it has the bus start it, which may take a while.
        if (!m_startPending) {
            // Fetches made during the wait share this request and its answer. The flag is set
            // before the request, so an answer arriving within the call can still clear it.
            m_startPending = true;
            m_center->requestServerInformation();
        }
        return;
    }
    answerSettings(server);
}

// Emits the settings once per call, whether or not a server runs, and logs only when that state
// changes or the server is still missing.
void NotificationService::answerSettings(const notifications::ServerInformation &server)
{
    NotificationServerSettings settings;
    if (server.running) {
        settings = settingsOf(server);
        if (m_serverMissingReported) {
            m_serverMissingReported = false;
            qCInfo(VumoSuiteMacosNotificationServiceLogging)
                << "A notification server answers on the session bus again.";
        }
    } else {
        // Asking the user would not help: no desktop setting refuses them.
        const QString missing = QStringLiteral("No notification server on the session bus (%1): Vumo shows no desktop "
                                               "notifications until one answers; its messages wait until then.")
                                    .arg(server.error);
        // The first miss is a warning and later ones are debug messages; an answer from a running
        // server resets this. The flag also lets serverAppeared know that new settings are due.
        if (!m_serverMissingReported) {
            m_serverMissingReported = true;
            qCWarning(VumoSuiteMacosNotificationServiceLogging).noquote() << missing;
        } else {
            qCDebug(VumoSuiteMacosNotificationServiceLogging).noquote() << missing;
        }
        // The first value stays true as with a running server; only the capabilities are unknown,
        // as there is no server to ask.
        settings = NotificationServerSettings::createMacOSServerSettings(true, NotificationServerSettings::Unknown,
                                                                         NotificationServerSettings::Unknown);
    }
    emit m_adapter->onNotificationSettingsFetched(settings);
}

// Builds the notification from content and category, then delivers or schedules it. The outcome is
// not returned: it comes later through the center's signals, under the same identifier.
void NotificationService::sendNotification(const VumoUILib::NotificationContent &content,
                                           const NotificationCategory &category,
                                           const VumoUILib::NotificationDeliveryTime &time,
                                           const VumoUILib::NotificationIdentifier &identifier)
{
    qCDebug(VumoSuiteMacosNotificationServiceLogging) << "Delivering notification via NSUserNotification API";
    UserNotification notification;
    notification.identifier = identifier;
    notification.title = content.title;
    if (!content.subtitle.isEmpty())
        notification.subtitle = content.subtitle;
    notification.informativeText = content.text;

    const QVector<NotificationCategory::Action> &actions = category.action_vec();
    // The indices point into the action list of this same category, so the two must be used
    // together.
    const ActionAlignment alignment = ActionAlignment::createFromCategory(category);
    // A category without button or text field has no primary action: the
    // notification then has no actions at all.
    if (alignment.kind != ActionAlignment::NoActions && !alignment.indices.isEmpty()) {
        const NotificationCategory::Action &primary = actions.at(alignment.indices.constFirst());
        const bool reply = alignment.kind == ActionAlignment::ReplyButton
                           || alignment.kind == ActionAlignment::ReplyButtonWithAdditionalActions;
        // Exactly one of the two is set: a text field as primary action gives a reply, a button
        // gives a click.
        notification.hasActionButton = !reply;
        notification.hasReplyButton = reply;
        notification.actionButtonTitle = primary.buttonName();
        if (reply)
            notification.responsePlaceholder = primary.placeHolderText();
        notification.userInfo.insert(actionButtonIdentifierKey, primary.identifier());
        // Starts at 1 because entry 0 is the primary action. For a button followed by a text field
        // the indices are [1, 0]: the field becomes the reply and the button the one additional
        // action.
        for (int i = 1; i < alignment.indices.size(); ++i) {
            const NotificationCategory::Action &action = actions.at(alignment.indices.at(i));
            if (action.type() == NotificationCategory::Action::Button)
                notification.additionalActions.append({action.identifier(), action.buttonName()});
        }
    }

    // A delivery time of another type sends nothing, and no delivery or failure is emitted from
    // here.
    switch (time.type()) {
    case VumoUILib::NotificationDeliveryTime::ASAP:
        m_center->deliverNotification(notification);
        break;
    case VumoUILib::NotificationDeliveryTime::SetTime:
        notification.deliveryDate = time.time();
        m_center->scheduleNotification(notification);
        break;
    default:
        break;
    }
}

// Shows a notice of the application's own, without actions and without a request from the library.
// The center's report on it still passes through the adapter, so the UI side sees this identifier
// too.
void NotificationService::deliverNotice(const QString &identifier, const QString &title, const QString &text)
{
    UserNotification notification;
    notification.identifier = identifier;
    notification.title = title;
    notification.informativeText = text;
    m_center->deliverNotification(notification);
}

// Reaches the notifications that sendNotification scheduled for a set time.
void NotificationService::cancelNotification(const VumoUILib::NotificationIdentifier &identifier)
{
    m_center->removeScheduledNotification(identifier);
}

// Translates an activation into the identifier of the chosen action and passes it on with the
// response text and the notification's identifier.
void NotificationService::didActivateNotification(const UserNotification &notification)
{
    qCDebug(VumoSuiteMacosNotificationServiceLogging) << "NotificationActivation received via NSUserNotification API";
    QString actionIdentifier;
    switch (notification.activationType) {
    case UserNotification::ActionButtonClicked:
    case UserNotification::Replied:
        // The primary action is either the button or the reply field, so both cases read the same
        // key. A notification without actions has no such entry, and the identifier is then empty.
        actionIdentifier = notification.userInfo.value(actionButtonIdentifierKey).toString();
        break;
    case UserNotification::AdditionalActionClicked:
        actionIdentifier = notification.additionalActivationAction.identifier;
        break;
    default:
        // A click on the body tells the library nothing.
        return;
    }
    emit m_adapter->onNotificationActivated(
        VumoUILib::NotificationActivation(actionIdentifier, notification.response, notification.identifier));
}
