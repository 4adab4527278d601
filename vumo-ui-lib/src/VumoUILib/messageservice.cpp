/*
 * Walks the inbox in passes and emits notifyUser for the messages still marked as not notified.
 * The notification service's answers come back as signals: those raised while notifyUser runs are
 * gathered in m_outcome, later ones are matched through m_awaitingDelivery. A failed delivery
 * leaves the message pending until a later pass, which an inbox change or a message poll can
 * start. The notification service has to be connected before initialize(), because an emit that
 * nobody answers leaves the outcome at NotSent, and that marks the message as notified.
 */
#include "messageservice.h"

#include <VumoUILib/configurationwatcher.h>
#include <VumoUILib/webserviceprovider.h>

#include <QDateTime>

using VumoUILib::MessageStorage;
using VumoUILib::NotificationCategory;
using VumoUILib::NotificationContent;
using VumoUILib::NotificationDeliveryTime;
using VumoUILib::NotificationExpirationTime;
using VumoUILib::NotificationIdentifier;
using VumoUILib::NotificationService;

const QLoggingCategory &VumoUILibMessageServiceLogging()
{
    static const QLoggingCategory category("ch.orlaxe.vumo.ui-lib.messageservice");
    return category;
}

MessageService::MessageService(QObject *parent) : QObject(parent), m_repository(this)
{
    // Direct, so the pass runs inside the repository's emit: an update's consumption is answered
    // after onInboxChanged has returned.
    connect(&m_repository, &MessageRepository::inboxChanged, this, &MessageService::onInboxChanged,
            Qt::DirectConnection);
}

void MessageService::connectToNotificationService(NotificationService *notificationService)
{
    // notifyMessage reads the outcome right after its emit. The answers connected below therefore
    // have to arrive as direct calls, which needs both objects in the same thread.
    connect(this, &MessageService::notifyUser, notificationService, &NotificationService::notifyUser);
    connect(notificationService, &NotificationService::sendNotification, this,
            [this](const NotificationContent &, const NotificationCategory &, const NotificationDeliveryTime &,
                   const NotificationExpirationTime &,
                   const NotificationIdentifier &identifier) { onNotificationSent(identifier); });
    connect(notificationService, &NotificationService::notificationDelivered, this,
            &MessageService::onNotificationDelivered);
    connect(notificationService, &NotificationService::notificationDeliveryFailed, this,
            &MessageService::onNotificationDeliveryFailed);
}

void MessageService::connectToWebServiceProvider(WebServiceProvider *provider)
{
    // A further provider is made per call. Connecting the same source twice would have its updates
    // processed and answered twice.
    MessageProvider &messages = m_repository.createProvider();
    connect(provider, &WebServiceProvider::messageUpdateReceived, &messages, &MessageProvider::messageUpdateReceived);
    connect(&messages, &MessageProvider::sendMessageConsumptionResult, provider,
            &WebServiceProvider::sendMessageConsumption);
    connect(provider, &WebServiceProvider::messagesPolled, this, &MessageService::retryUndelivered);
}

void MessageService::connectToConfigurationWatcher(ConfigurationWatcher *watcher)
{
    MessageProvider &reminders = m_repository.createProvider();
    connect(watcher, &ConfigurationWatcher::sendMessageUpdate, &reminders, &MessageProvider::messageUpdateReceived);
}

void MessageService::initialize()
{
    m_repository.initialize();
}

void MessageService::onInboxChanged()
{
    qCDebug(VumoUILibMessageServiceLogging) << "onInboxChanged called";
    if (m_passRunning) {
        // A message box of this pass is open; the pass takes the change in
        // once it is closed, instead of walking the inbox twice at once.
        m_passRequested = true;
        return;
    }
    m_passRunning = true;
    // Example: B arrives while the box for A is open. The nested call sets m_passRequested and
    // returns; this round still works on its old list of identifiers, and the next round finds B
    // and skips A, by then marked as notified.
    do {
        m_passRequested = false;
        notifyPendingMessages();
    } while (m_passRequested);
    m_passRunning = false;
    // Once after the last round, so that statuses set in the repeated rounds are covered too.
    m_repository.synchroniseCollection();
}

void MessageService::notifyPendingMessages()
{
    // By identifier, not by iterator: the inbox may grow while a message box
    // is open.
    const QList<QString> identifiers = m_repository.inbox().keys();
    for (const QString &identifier : identifiers) {
        auto entry = m_repository.inbox().find(identifier);
        if (entry == m_repository.inbox().end())
            continue;
        if (entry->storageData.notificationStatus == MessageStorage::StorageData::Notified) {
            qCDebug(VumoUILibMessageServiceLogging).noquote()
                << "Message of ID " + identifier + " has already been notified to the user";
            continue;
        }
        // Such a message still counts as not notified in the inbox; without this check another
        // pass would send it a second time.
        if (m_awaitingDelivery.contains(identifier)) {
            qCDebug(VumoUILibMessageServiceLogging).noquote()
                << "Message of ID " + identifier + " waits for its delivery to be reported";
            continue;
        }
        notifyMessage(*entry);
    }
}

void MessageService::notifyMessage(MessageStorage &entry)
{
    // A reference into the inbox, not to be used once the emit below has run. The identifier is a
    // copy because it is needed after that to find the entry again.
    const structure::content::Message &message = entry.message;
    const QString identifier = message.identifier();
    qCDebug(VumoUILibMessageServiceLogging).noquote() << "Notifying user for message with ID " + identifier;

    NotificationExpirationTime expiration;
    switch (message.type()) {
    // A lifetime of 3600 seconds notified at 10:00 expires at 11:00.
    case structure::content::Message::CustomLifeTime:
        qCDebug(VumoUILibMessageServiceLogging).noquote()
            << "Message has custom lifetime: " + QString::number(message.customLifeTime().seconds());
        // Counted from now, also for a message taken in before a restart.
        expiration = NotificationExpirationTime::createCustomLifeTimeExpirationTime(
            QDateTime::currentDateTime().addSecs(message.customLifeTime().seconds()));
        break;
    case structure::content::Message::Persistent:
        qCDebug(VumoUILibMessageServiceLogging) << "Message is permanent.";
        expiration = NotificationExpirationTime::createPersistantExpirationTime();
        break;
    default:
        qCDebug(VumoUILibMessageServiceLogging) << "Message is momentary.";
        expiration = NotificationExpirationTime::createMomentaryExpirationTime();
        break;
    }

    // These three are set before the emit, since the slots compare against them and write
    // m_outcome while it runs. Without the reset, the previous message's outcome would be applied
    // to this one.
    m_notifying = true;
    m_notifyingIdentifier = identifier;
    m_outcome = Outcome::NotSent;
    emit notifyUser({message.title(), message.subtitle(), message.text()},
                    NotificationCategory::createStandardCategory({}), identifier, NotificationService::DispatchVec(),
                    AtMostPersistent, NotificationDeliveryTime::createASAPDeliveryTime(), expiration);
    // From here on, reports for this identifier go through m_awaitingDelivery instead of
    // m_outcome.
    m_notifying = false;

    // The entry may have moved while a message box was open.
    auto stored = m_repository.inbox().find(identifier);
    if (stored == m_repository.inbox().end())
        return;
    switch (m_outcome) {
    // The status stays not notified and m_awaitingDelivery lives in memory only. If the program
    // ends before the report comes, the message is offered again after the next start.
    case Outcome::Sent:
        // Shown only once the desktop says so.
        m_awaitingDelivery.insert(identifier);
        break;
    case Outcome::Failed:
        // Stays not notified and is offered again at the next message poll.
        break;
    case Outcome::Delivered:
    case Outcome::NotSent:
        // Delivered, shown in a message box, or not shown by choice (its
        // severity, the user's switch): done with.
        stored->storageData.notificationStatus = MessageStorage::StorageData::Notified;
        break;
    }
}

// A poll that brings nothing new raises no inboxChanged, so messages whose delivery failed need
// this way into a pass. It does nothing while a pass runs; the next poll looks again.
void MessageService::retryUndelivered()
{
    if (m_passRunning)
        return;
    const MessageRepository::Inbox &inbox = m_repository.inbox();
    for (auto it = inbox.cbegin(); it != inbox.cend(); ++it) {
        if (it->storageData.notificationStatus == MessageStorage::StorageData::NotNotified
            && !m_awaitingDelivery.contains(it.key())) {
            qCDebug(VumoUILibMessageServiceLogging) << "Offering undelivered messages again";
            // One pass offers the other pending messages as well. The loop must end here, because
            // the pass may change the inbox under the iterator.
            onInboxChanged();
            return;
        }
    }
}

void MessageService::onNotificationSent(const NotificationIdentifier &identifier)
{
    // Only NotSent is raised to Sent. A delivery or failure reported earlier has to stand, or the
    // message would wait for a report that has already come.
    if (m_notifying && identifier == m_notifyingIdentifier && m_outcome == Outcome::NotSent)
        m_outcome = Outcome::Sent;
}

void MessageService::onNotificationDelivered(const NotificationIdentifier &identifier)
{
    // Reported while notifyUser is still running.
    if (m_notifying && identifier == m_notifyingIdentifier) {
        m_outcome = Outcome::Delivered;
        return;
    }
    // Identifiers that are not awaited, such as one reported twice, change nothing.
    if (!m_awaitingDelivery.remove(identifier))
        return;
    auto entry = m_repository.inbox().find(identifier);
    if (entry == m_repository.inbox().end())
        return;
    entry->storageData.notificationStatus = MessageStorage::StorageData::Notified;
    // No pass is under way for this late report, so the new status is synchronised here.
    m_repository.synchroniseCollection();
}

void MessageService::onNotificationDeliveryFailed(const NotificationIdentifier &identifier)
{
    if (m_notifying && identifier == m_notifyingIdentifier) {
        m_outcome = Outcome::Failed;
        return;
    }
    // Taking the identifier out makes the message eligible again. No pass is started from here, so
    // a delivery that keeps failing does not retry in a tight loop.
    m_awaitingDelivery.remove(identifier);
}
