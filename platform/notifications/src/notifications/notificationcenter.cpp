/*
 * Shows desktop notifications through the org.freedesktop.Notifications D-Bus service and turns
 * clicks and replies back into Qt signals. A notification goes from deliverNotification, or from a
 * timer set by scheduleNotification, through dispatch, which waits until the server's capabilities
 * are known, to send; notifyAnswered then records the id the server gave. Server signals are
 * matched against these records and dropped when sender or id does not fit. Records and cached
 * capabilities hold for one owner of the service name, so setOwner clears them when the owner
 * changes. Signals that outrun the Notify answer are kept by hold and replayed afterwards.
 */
#include "notificationcenter.h"

#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(notificationCenterLogging, "ch.orlaxe.vumo.platform.notifications")

namespace notifications {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

const QString defaultKey = QStringLiteral("default");
// Serves twice: as the capability a server lists when it has a reply field, and as the action key
// that asks for that field.
const QString inlineReplyKey = QStringLiteral("inline-reply");
// Keeps caller-chosen identifiers apart from the fixed keys: an additional action "reply" travels
// as "additional:reply" and cannot be taken for replyKey().
const QString additionalActionPrefix = QStringLiteral("additional:");

// Scheduled notifications check the clock at least this often, so a
// suspended machine or a changed clock delays them by no more than this.
const qint64 longestTimerMs = 60 * 60 * 1000;

// The slot is a SLOT() string looked up at run time, so renaming a handler or changing its
// parameters still compiles but leaves the signal unconnected. The signature covers only the D-Bus
// arguments; the trailing QDBusMessage of the slot is not part of it.
struct ServerSignal
{
    const char *name;
    const char *signature;
    const char *slot;
};

// The server's signals, each taken with its message so the sender can be checked.
const ServerSignal serverSignals[] = {
    {"ActionInvoked", "us", SLOT(onActionInvoked(uint, QString, QDBusMessage))},
    {"NotificationReplied", "us", SLOT(onNotificationReplied(uint, QString, QDBusMessage))},
    {"NotificationClosed", "uu", SLOT(onNotificationClosed(uint, uint, QDBusMessage))},
};

// The destination decides who may answer: the well-known service name lets the bus start a server,
// while a unique name reaches only that one connection.
QDBusMessage notificationsCall(const QString &destination, const QString &method)
{
    return QDBusMessage::createMethodCall(destination, path, interface, method);
}

QDBusMessage busCall(const QString &method)
{
    const QString bus = QStringLiteral("org.freedesktop.DBus");
    return QDBusMessage::createMethodCall(bus, QStringLiteral("/org/freedesktop/DBus"), bus, method);
}

// The unique name of the server, or empty with the bus's reason.
QString nameOwner(const QDBusConnection &bus, int timeoutMs, QString *error)
{
    // GetNameOwner reports an owner that exists now and starts nothing, so an empty result can
    // still mean a server the bus is able to start.
    QDBusMessage call = busCall(QStringLiteral("GetNameOwner"));
    call.setArguments({service});
    const QDBusMessage owner = bus.call(call, QDBus::Block, timeoutMs);
    if (owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty())
        return owner.arguments().constFirst().toString();
    *error = owner.errorMessage();
    return QString();
}

// Joins the texts that are not empty with a line break: subtitle "A" and text "B" give two lines,
// either one alone gives a single line, and neither gives an empty body.
QString body(const UserNotification &notification, bool markup)
{
    QStringList lines;
    if (!notification.subtitle.isEmpty())
        lines << notification.subtitle;
    if (!notification.informativeText.isEmpty())
        lines << notification.informativeText;
    const QString text = lines.join('\n');
    // Where the server reads markup, the texts still show as written: a
    // message cannot bring links or images.
    return markup ? text.toHtmlEscaped() : text;
}

} // namespace

QString NotificationCenter::actionButtonKey()
{
    return QStringLiteral("action-button");
}

QString NotificationCenter::replyKey()
{
    return QStringLiteral("reply");
}

QString NotificationCenter::additionalActionKey(const QString &identifier)
{
    return additionalActionPrefix + identifier;
}

// Only changes of the owner are watched, so a server that already runs stays unknown until an
// answer from it, or serverInformation(), passes its name to setOwner.
NotificationCenter::NotificationCenter(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_watcher(new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    // Answers may be handed on through queued connections.
    qRegisterMetaType<UserNotification>();
    qRegisterMetaType<ServerInformation>();
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                // The old server's ids and capabilities are gone before serverAppeared is emitted,
                // so a listener that delivers at once does not replace an id of the former server.
                // An empty name means the server left.
                setOwner(newOwner);
                if (!newOwner.isEmpty())
                    emit serverAppeared();
            });
    // Any sender: signals of others are seen, and dropped, here.
    for (const ServerSignal &signal : serverSignals)
        m_bus.connect(QString(), path, interface, signal.name, signal.signature, this, signal.slot);
}

// The arguments must match those of the constructor's connect calls exactly, or the match is not
// found and stays in place.
NotificationCenter::~NotificationCenter()
{
    for (const ServerSignal &signal : serverSignals)
        m_bus.disconnect(QString(), path, interface, signal.name, signal.signature, this, signal.slot);
}

void NotificationCenter::deliverNotification(const UserNotification &notification)
{
    // One Notify at a time per identifier, so the next one knows the id it
    // replaces. Notifications without identifier replace nothing.
    const QString &identifier = notification.identifier;
    if (!identifier.isEmpty()) {
        // Later posts queue up and are all sent, in order. With three quick posts for "a", the
        // first goes out, and each finish() sends the next one, which then replaces the one
        // before.
        if (m_busy.contains(identifier)) {
            m_waiting[identifier].enqueue(notification);
            return;
        }
        m_busy.insert(identifier);
    }
    dispatch(notification);
}

// A new schedule for an identifier takes the place of the old one. Without an identifier the
// removal is skipped, since an empty string would match every scheduled notification that has
// none.
void NotificationCenter::scheduleNotification(const UserNotification &notification)
{
    if (!notification.identifier.isEmpty())
        removeScheduledNotification(notification.identifier);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, timer] { timerFired(timer); });
    // The list stays sorted by delivery date. upper_bound puts equal dates behind those already
    // there: adding 11:00 to 10:00, 11:00, 12:00 inserts at index 2, so equal dates keep the order
    // in which they were scheduled.
    const auto later = std::upper_bound(m_scheduled.begin(), m_scheduled.end(), notification.deliveryDate,
                                        [](const QDateTime &date, const Scheduled &scheduled) {
                                            return date < scheduled.notification.deliveryDate;
                                        });
    m_scheduled.insert(later, Scheduled{notification, timer});
    armTimer(timer, notification.deliveryDate);
    qCDebug(notificationCenterLogging) << "Notification" << notification.identifier << "scheduled for"
                                       << notification.deliveryDate;
}

QList<UserNotification> NotificationCenter::scheduledNotifications() const
{
    QList<UserNotification> result;
    for (const Scheduled &scheduled : m_scheduled)
        result.append(scheduled.notification);
    return result;
}

void NotificationCenter::removeScheduledNotification(const QString &identifier)
{
    for (auto it = m_scheduled.begin(); it != m_scheduled.end();) {
        if (it->notification.identifier == identifier) {
            // Deleting the timer at once also ends its connection, so no timeout can follow for
            // the erased entry.
            delete it->timer;
            it = m_scheduled.erase(it);
        } else {
            ++it;
        }
    }
}

// Forgets the notification before the server confirms, so a later NotificationClosed for this id
// finds no record. A failed call is only logged and the record is not restored.
void NotificationCenter::removeDeliveredNotification(const QString &identifier)
{
    // take() gives 0 for an unknown identifier, and notifications without identifier are never
    // entered, so both end here.
    const uint id = m_idByIdentifier.take(identifier);
    if (id == 0)
        return;
    m_shown.remove(id);
    // Goes to the unique name rather than the service name: the id means something only to the
    // server that gave it, and closing must not start another one.
    QDBusMessage call = notificationsCall(m_owner, QStringLiteral("CloseNotification"));
    call.setArguments({id});
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [identifier](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        if (watcher->isError())
            qCDebug(notificationCenterLogging) << "Notification" << identifier
                                               << "was not closed:" << watcher->error().message();
    });
}

// Blocks the caller for up to three bus calls in a row, each with its own timeout. A server that
// is only startable is reported as available but not running, with no capabilities.
ServerInformation NotificationCenter::serverInformation()
{
    ServerInformation information;
    QString error;
    const QString owner = nameOwner(m_bus, callTimeoutMs, &error);
    if (owner.isEmpty()) {
        // Asking a server the bus has to start would wait for its start.
        if (activatable()) {
            qCDebug(notificationCenterLogging) << "The notification server is not running; the bus starts it on a call";
            information.available = true;
            return information;
        }
        qCDebug(notificationCenterLogging) << "No notification server:" << error;
        information.error = QStringLiteral("none runs and the bus has none to start");
        return information;
    }
    information.available = true;
    information.running = true;
    // Must come before the capabilities are stored, because a change of owner clears them, and
    // before the next call, which is addressed to m_owner.
    setOwner(owner);

    const QDBusMessage capabilities =
        m_bus.call(notificationsCall(m_owner, QStringLiteral("GetCapabilities")), QDBus::Block, callTimeoutMs);
    if (capabilities.type() != QDBusMessage::ReplyMessage || capabilities.arguments().isEmpty()) {
        qCWarning(notificationCenterLogging) << "The notification server gave no capabilities:"
                                             << capabilities.errorMessage();
        return information;
    }
    information.capabilities = capabilities.arguments().constFirst().toStringList();
    m_capabilities = information.capabilities;
    m_capabilitiesKnown = true;
    return information;
}

// A failed or empty answer counts as no, so serverInformation() then reports that there is no
// server.
bool NotificationCenter::activatable()
{
    const QDBusMessage names =
        m_bus.call(busCall(QStringLiteral("ListActivatableNames")), QDBus::Block, callTimeoutMs);
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty()) {
        qCDebug(notificationCenterLogging) << "The bus did not list the services it can start:"
                                           << names.errorMessage();
        return false;
    }
    return names.arguments().constFirst().toStringList().contains(service);
}

void NotificationCenter::requestServerInformation()
{
    // Through the name, so the bus starts a server it can start.
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(notificationsCall(service, QStringLiteral("GetCapabilities")), timeoutForStart()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &NotificationCenter::serverInformationReplied);
}

void NotificationCenter::serverInformationReplied(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    // The sender of a good answer is the server's unique name, which is how the owner becomes
    // known even when the bus has just started it.
    const QDBusPendingReply<QStringList> reply = *watcher;
    ServerInformation information;
    if (!reply.isError()) {
        setOwner(reply.reply().service());
        information.available = true;
        information.running = true;
        information.capabilities = reply.value();
        m_capabilities = information.capabilities;
        m_capabilitiesKnown = true;
        emit serverInformationAnswered(information);
        return;
    }
    // None there, none the bus could start, or one that did not answer in
    // time or has no such method: the last is there all the same.
    const QDBusError error = reply.error();
    QString ownerError;
    // This lookup blocks, although the request itself was asynchronous; it happens only after an
    // error.
    const QString owner = nameOwner(m_bus, callTimeoutMs, &ownerError);
    if (!owner.isEmpty()) {
        setOwner(owner);
        information.available = true;
        information.running = true;
        qCWarning(notificationCenterLogging) << "The notification server gave no capabilities:" << error.message();
    } else {
        qCDebug(notificationCenterLogging) << "No notification server:" << error.name() << error.message();
        information.error = error.message();
    }
    emit serverInformationAnswered(information);
}

// With no known owner the call may first have to start a server, so it gets the start timeout
// instead of the usual one.
int NotificationCenter::timeoutForStart() const
{
    return m_owner.isEmpty() ? startTimeoutMs : callTimeoutMs;
}

void NotificationCenter::setOwner(const QString &owner)
{
    // An unchanged owner must keep its records: this is called on every good Notify answer, and
    // clearing each time would lose the ids of what is still shown.
    if (owner == m_owner)
        return;
    // Ids and capabilities belong to the server that gave them.
    qCDebug(notificationCenterLogging) << "Notification server now" << (owner.isEmpty() ? "absent" : owner);
    m_owner = owner;
    m_shown.clear();
    m_idByIdentifier.clear();
    m_capabilitiesKnown = false;
    m_capabilities.clear();
}

void NotificationCenter::dispatch(const UserNotification &notification)
{
    if (m_capabilitiesKnown) {
        send(notification);
        return;
    }
    // Whether the body is read as markup decides how it is sent.
    m_awaitingCapabilities.append(notification);
    requestCapabilities();
}

void NotificationCenter::requestCapabilities()
{
    // One request serves all the notifications that wait; those arriving meanwhile just join
    // m_awaitingCapabilities.
    if (m_capabilitiesRequested)
        return;
    m_capabilitiesRequested = true;
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(notificationsCall(service, QStringLiteral("GetCapabilities")), timeoutForStart()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &NotificationCenter::capabilitiesAnswered);
}

void NotificationCenter::capabilitiesAnswered(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    m_capabilitiesRequested = false;
    const QDBusPendingReply<QStringList> reply = *watcher;
    QList<UserNotification> waiting;
    // Taking the list out first matters because fail() can lead through finish() back to
    // dispatch(), which appends to m_awaitingCapabilities and starts a new request. The flag above
    // is reset early for the same reason.
    waiting.swap(m_awaitingCapabilities);
    if (reply.isError()) {
        for (const UserNotification &notification : qAsConst(waiting))
            fail(notification, reply.error().message());
        return;
    }
    // Comes before the capabilities are stored, since setOwner clears them when the answer is from
    // a new server.
    setOwner(reply.reply().service());
    m_capabilities = reply.value();
    m_capabilitiesKnown = true;
    for (const UserNotification &notification : qAsConst(waiting))
        send(notification);
}

void NotificationCenter::send(const UserNotification &notification)
{
    // The list alternates key and label, as Notify expects: a reply button with one additional
    // action "x" gives four strings.
    QStringList actions;
    QVariantMap hints;
    if (notification.hasReplyButton) {
        if (m_capabilities.contains(inlineReplyKey)) {
            actions << inlineReplyKey << notification.actionButtonTitle;
            hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), notification.responsePlaceholder);
            hints.insert(QStringLiteral("x-kde-reply-submit-button-text"), notification.actionButtonTitle);
        } else {
            // Without a reply field the button still answers, with no text.
            actions << replyKey() << notification.actionButtonTitle;
        }
    } else if (notification.hasActionButton) {
        actions << actionButtonKey() << notification.actionButtonTitle;
    }
    for (const UserNotificationAction &action : notification.additionalActions)
        actions << additionalActionKey(action.identifier) << action.title;

    // With "mail" shown as 7 this is 7, and the server replaces that one. An identifier without a
    // record yields 0, which asks for a new notification.
    const uint replacesId = notification.identifier.isEmpty() ? 0 : m_idByIdentifier.value(notification.identifier);
    QDBusMessage call = notificationsCall(service, QStringLiteral("Notify"));
    // The C++ types of these values form the D-Bus signature, so replacesId has to stay a uint and
    // the timeout an int. The -1 leaves the display time to the server.
    call.setArguments({QCoreApplication::applicationName(), replacesId, QString(), notification.title,
                       body(notification, m_capabilities.contains(QStringLiteral("body-markup"))), actions, hints,
                       -1});
    // Counted until notifyAnswered; while it is above zero, hold() keeps signals it cannot match
    // yet.
    ++m_notifyPending;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notification](QDBusPendingCallWatcher *watcher) { notifyAnswered(watcher, notification); });
}

void NotificationCenter::notifyAnswered(QDBusPendingCallWatcher *watcher, const UserNotification &notification)
{
    watcher->deleteLater();
    --m_notifyPending;
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        fail(notification, reply.error().message());
        // Needed on failure too: if this was the last outstanding call, nothing else would judge
        // the kept signals until another Notify is answered.
        replayHeld();
        return;
    }
    const QString sender = reply.reply().service();
    // Must precede the bookkeeping below: on a new owner it empties both maps, and the new id
    // would be lost if it were stored first.
    setOwner(sender);
    const uint id = reply.value();
    const QString &identifier = notification.identifier;
    if (!identifier.isEmpty()) {
        // The server may have numbered the replacement anew.
        const uint previous = m_idByIdentifier.value(identifier);
        if (previous != 0 && previous != id)
            m_shown.remove(previous);
    }
    const auto earlier = m_shown.constFind(id);
    // The server has given this id to another notification than before, so the old identifier must
    // stop pointing at it; otherwise its next delivery would replace the wrong one.
    if (earlier != m_shown.constEnd() && earlier->notification.identifier != identifier)
        m_idByIdentifier.remove(earlier->notification.identifier);
    m_shown.insert(id, Shown{sender, notification});
    if (!identifier.isEmpty())
        m_idByIdentifier.insert(identifier, id);
    qCDebug(notificationCenterLogging) << "Notification" << identifier << "delivered as" << id;
    emit didDeliverNotification(notification);
    // Runs after the signal, so a listener that delivers the same identifier again finds it busy
    // and is queued, and this call then sends that one.
    finish(identifier);
    // Comes last, so a kept click is reported only after the notification was recorded and
    // announced as delivered.
    replayHeld();
}

bool NotificationCenter::hold(uint id, const QDBusMessage &message, const char *signal,
                              std::function<void()> replay)
{
    // With no Notify outstanding, no answer can still explain an unknown id, so the signal is
    // judged at once.
    if (m_notifyPending <= 0)
        return false;
    // A signal for a recorded id of the current owner need not wait. Any other is kept, even from
    // a foreign sender, because the owner itself may change with the pending answer; shownFor
    // checks the sender on replay.
    const bool known = !m_owner.isEmpty() && message.service() == m_owner && m_shown.contains(id);
    if (known)
        return false;
    // Bounded: a sender that floods signals costs the oldest kept ones.
    constexpr int mostHeld = 32;
    if (m_held.size() >= mostHeld)
        m_held.removeFirst();
    m_held.append(std::move(replay));
    qCDebug(notificationCenterLogging) << "Kept" << signal << "for notification" << id
                                       << "until a Notify answer has been read";
    return true;
}

void NotificationCenter::replayHeld()
{
    // Replayed signals that still find no answer are kept again while a
    // Notify call is outstanding, and judged as usual once none is.
    const QList<std::function<void()>> held = std::exchange(m_held, {});
    for (const std::function<void()> &replay : held)
        replay();
}

void NotificationCenter::fail(const UserNotification &notification, const QString &error)
{
    qCWarning(notificationCenterLogging) << "Notification" << notification.identifier
                                         << "could not be delivered:" << error;
    emit deliveryFailed(notification, error);
    finish(notification.identifier);
}

void NotificationCenter::finish(const QString &identifier)
{
    if (identifier.isEmpty())
        return;
    const auto waiting = m_waiting.find(identifier);
    if (waiting == m_waiting.end()) {
        // Only when nothing waits does the identifier become free; otherwise it stays busy across
        // the handover, so new posts keep queueing behind.
        m_busy.remove(identifier);
        return;
    }
    // Copied out because erasing an empty queue destroys it.
    const UserNotification next = waiting->dequeue();
    if (waiting->isEmpty())
        m_waiting.erase(waiting);
    // Uses dispatch and not deliverNotification, which would find the identifier busy and queue
    // the notification again.
    dispatch(next);
}

void NotificationCenter::armTimer(QTimer *timer, const QDateTime &deliveryDate)
{
    // A past or invalid date gives 0 and fires on the next pass of the event loop. Three hours
    // ahead is 10800000 ms, cut to 3600000; timerFired then arms it again until the date is
    // reached. The cap also keeps the value within an int.
    const qint64 left = deliveryDate.isValid() ? QDateTime::currentDateTimeUtc().msecsTo(deliveryDate) : 0;
    timer->start(int(std::clamp<qint64>(left, 0, longestTimerMs)));
}

void NotificationCenter::timerFired(QTimer *timer)
{
    const auto it = std::find_if(m_scheduled.begin(), m_scheduled.end(),
                                 [timer](const Scheduled &scheduled) { return scheduled.timer == timer; });
    if (it == m_scheduled.end())
        return;
    const QDateTime date = it->notification.deliveryDate;
    if (date.isValid() && QDateTime::currentDateTimeUtc() < date) {
        armTimer(timer, date);
        return;
    }
    // The copy outlives the entry, which is erased before delivery so that it is no longer listed
    // as scheduled.
    const UserNotification notification = it->notification;
    m_scheduled.erase(it);
    // The timer is still emitting its timeout here, so it must not be deleted directly.
    timer->deleteLater();
    deliverNotification(notification);
}

// Returns the record only if the signal comes from the current owner and concerns an id that this
// owner gave us, else null. The pointer leads into m_shown and is valid only until that map
// changes.
const NotificationCenter::Shown *NotificationCenter::shownFor(uint id, const QDBusMessage &message,
                                                              const char *signal) const
{
    const QString sender = message.service();
    if (m_owner.isEmpty() || sender != m_owner) {
        qCDebug(notificationCenterLogging) << "Dropped" << signal << "from" << sender
                                           << ": not the notification server";
        return nullptr;
    }
    const auto it = m_shown.constFind(id);
    if (it == m_shown.constEnd() || it->owner != sender) {
        qCDebug(notificationCenterLogging) << "Dropped" << signal << "for notification" << id << ": not ours";
        return nullptr;
    }
    return &*it;
}

void NotificationCenter::onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message)
{
    // The message is captured along with the arguments, so a replay is checked against the
    // original sender.
    if (hold(id, message, "ActionInvoked", [this, id, actionKey, message] { onActionInvoked(id, actionKey, message); }))
        return;
    const Shown *shown = shownFor(id, message, "ActionInvoked");
    if (!shown)
        return;
    // A copy, so the stored record stays unanswered and a listener may change m_shown while it
    // handles the signal.
    UserNotification answer = shown->notification;
    if (actionKey == defaultKey) {
        qCDebug(notificationCenterLogging) << "Body of notification" << answer.identifier
                                           << "clicked; nothing to report";
        return;
    }
    // The key comes over the bus, so it counts only if this notification offered it. replyKey()
    // arrives from servers without a reply field, and the answer then carries no new response
    // text.
    if (answer.hasReplyButton && actionKey == replyKey()) {
        answer.activationType = UserNotification::Replied;
    } else if (!answer.hasReplyButton && answer.hasActionButton && actionKey == actionButtonKey()) {
        answer.activationType = UserNotification::ActionButtonClicked;
    } else {
        // Compares complete keys with the prefix. If two additional actions share an identifier,
        // the first one is reported.
        const auto action = std::find_if(answer.additionalActions.cbegin(), answer.additionalActions.cend(),
                                         [&actionKey](const UserNotificationAction &action) {
                                             return additionalActionKey(action.identifier) == actionKey;
                                         });
        if (action == answer.additionalActions.cend()) {
            qCDebug(notificationCenterLogging) << "Dropped ActionInvoked for notification" << answer.identifier
                                               << ": no action" << actionKey;
            return;
        }
        answer.activationType = UserNotification::AdditionalActionClicked;
        answer.additionalActivationAction = *action;
    }
    qCDebug(notificationCenterLogging) << "Notification" << answer.identifier << "answered with" << actionKey;
    emit didActivateNotification(answer);
}

void NotificationCenter::onNotificationReplied(uint id, const QString &text, const QDBusMessage &message)
{
    if (hold(id, message, "NotificationReplied", [this, id, text, message] { onNotificationReplied(id, text, message); }))
        return;
    const Shown *shown = shownFor(id, message, "NotificationReplied");
    if (!shown)
        return;
    UserNotification answer = shown->notification;
    // Text is accepted only for a notification that asked for a reply.
    if (!answer.hasReplyButton) {
        qCDebug(notificationCenterLogging) << "Dropped NotificationReplied for notification" << answer.identifier
                                           << ": it has no reply field";
        return;
    }
    answer.activationType = UserNotification::Replied;
    answer.response = text;
    // The reply itself may be private; only that there was one is logged.
    qCDebug(notificationCenterLogging) << "Notification" << answer.identifier << "answered with a reply";
    emit didActivateNotification(answer);
}

void NotificationCenter::onNotificationClosed(uint id, uint reason, const QDBusMessage &message)
{
    if (hold(id, message, "NotificationClosed", [this, id, reason, message] { onNotificationClosed(id, reason, message); }))
        return;
    const Shown *shown = shownFor(id, message, "NotificationClosed");
    if (!shown)
        return;
    // Copied before the removal below, which destroys the record that shown points to.
    const QString identifier = shown->notification.identifier;
    qCDebug(notificationCenterLogging) << "Notification" << identifier << "closed, reason" << reason;
    m_shown.remove(id);
    // The identifier may already belong to a newer id, so its entry goes only if it still names
    // the closed one.
    if (m_idByIdentifier.value(identifier) == id)
        m_idByIdentifier.remove(identifier);
}

} // namespace notifications
