/*
 * Holds the messages by identifier in m_inbox, together with m_pruned, the identifiers of removed
 * messages and when they were removed. Providers feed updates in; unknown messages are added,
 * inboxChanged is emitted once, and the identifiers go back through the same provider. Both
 * containers are stored as one JSON array, in which a mark tells the pruned records apart.
 * Remembering pruned identifiers keeps a message that is sent again from being taken for a new
 * one. Listeners should be connected before initialize(), since loading announces the stored
 * messages through inboxChanged.
 */
#include "messagerepository.h"

#include <VumoUILib/util/structure/data/messagecollection.h>
#include <VumoUILib/util/structure/data/messagestorage.h>
#include <VumoUILib/util/vumouilibconstants.h>
#include <structure/qstring/timestamp.h>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

using VumoUILib::MessageStorage;

const QLoggingCategory &MessageRepositoryLogging()
{
    static const QLoggingCategory category("ch.orlaxe.vumo.vumoui.messagerepository");
    return category;
}

const QLoggingCategory &VumoUiLibMessageProviderLogging()
{
    static const QLoggingCategory category("ch.orlaxe.vumo.vumoui.messageprovider");
    return category;
}

namespace {

namespace storageKeys = constants::VumoUiLib::structure::data::messagestorage;

// Marks a record that only remembers a pruned identifier. Readers that do
// not know the mark take it for a notified message without text.
const QString PrunedKey = QStringLiteral("pruned");

// The subject of a reminder of the configuration watcher: its identifier
// without the date (also the shortened date of older identifiers). Empty for
// other messages.
QString reminderSubject(const QString &identifier)
{
    // Most identifiers are no reminder's: spare them the expression.
    if (!identifier.startsWith(QLatin1String("CfgW")))
        return QString();
    // "CfgW_disk_" followed by a date gives "CfgW_disk". The prefix is part of the subject, so a
    // CfgWr_ reminder never replaces a CfgW_ one. An identifier that has the prefix but no date at
    // its end gives an empty subject and is treated as an ordinary message.
    static const QRegularExpression pattern(QStringLiteral("^(CfgWr?_.+)_\\d{4}-\\d{2}-\\d{1,2}$"));
    const QRegularExpressionMatch match = pattern.match(identifier);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool isPrunedRecord(const QJsonObject &object)
{
    // A missing or mistyped value reads as an empty object or false, so records without the mark
    // count as messages.
    return object.value(storageKeys::storageobjectKeyName()).toObject().value(PrunedKey).toBool();
}

QJsonObject prunedRecord(const QString &identifier, const QDateTime &prunedAt)
{
    // Made by the same writer as ordinary records, so the same reader can parse it. The pruning
    // time goes into storageTimestamp, from where loading takes it back.
    MessageStorage storage;
    storage.message.setIdentifier(identifier);
    storage.message.setTimestamp(prunedAt);
    storage.storageData.notificationStatus = MessageStorage::StorageData::Notified;
    storage.storageData.storageTimestamp = prunedAt;
    QJsonObject object = structure::data::MessageStorage::create(storage);
    // toObject() returns a copy; the mark takes effect only because the changed object is inserted
    // again below.
    QJsonObject data = object.value(storageKeys::storageobjectKeyName()).toObject();
    data.insert(PrunedKey, true);
    object.insert(storageKeys::storageobjectKeyName(), data);
    return object;
}

} // namespace

const QString MessageRepository::MessageCollectionUrlBase = QStringLiteral("file://");
const QString MessageRepository::MessageCollectionName = QStringLiteral("inbox");

MessageRepository::MessageRepository(QObject *parent) : QObject(parent)
{
    const QUrl url(MessageCollectionUrlBase + QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                   + QLatin1Char('/'));
    qCDebug(MessageRepositoryLogging) << "Initiating collection at URL: " << url;
    // If this is null, loading and saving stop with a warning and the inbox works in memory alone.
    m_collection = orlaxe::persistance::Collection::createCollection(url);
}

MessageRepository::~MessageRepository()
{
    // Stores what has changed since the last save, such as statuses set directly on the entries.
    saveInbox();
}

void MessageRepository::initialize()
{
    qCDebug(MessageRepositoryLogging) << "initialize()";
    loadInbox();
}

void MessageRepository::loadInbox()
{
    qCDebug(MessageRepositoryLogging) << "Loading pending messages from collection";
    if (!m_collection) {
        qCWarning(MessageRepositoryLogging) << "Collection is null. Aborting loading of messages.";
        return;
    }
    m_collection->get(MessageCollectionName,
                      [this](const QJsonDocument &document) { onMessageCollectionLoaded(document); });
}

QDateTime MessageRepository::currentDateTime() const
{
    // Storage timestamps and pruning both take their time from here, so a clock that is set
    // governs the two alike.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

// Forgets old pruned identifiers first, then removes superseded reminders and old notified
// messages. Entries are erased, so iterators and references into the inbox must not be kept across
// a call.
void MessageRepository::prune()
{
    const QDateTime now = currentDateTime();
    const QDateTime keepFrom = now.addDays(-KeepDays);
    for (auto it = m_pruned.begin(); it != m_pruned.end();) {
        // With a KeepDays of 30, for example, an identifier is forgotten once its pruning lies
        // more than 30 days back. If the message came again after that, it would be taken in as
        // new.
        if (it.value() < keepFrom)
            it = m_pruned.erase(it);
        else
            ++it;
    }

    // The newest reminder of each subject stays.
    QHash<QString, QString> newest;
    for (auto it = m_inbox.cbegin(); it != m_inbox.cend(); ++it) {
        const QString subject = reminderSubject(it.key());
        if (subject.isEmpty())
            continue;
        const auto found = newest.constFind(subject);
        // The later storage time wins. At equal times the greater identifier does, so the result
        // does not depend on the order in which the inbox is walked.
        if (found == newest.constEnd()
            || m_inbox.value(*found).storageData.storageTimestamp < it->storageData.storageTimestamp
            || (m_inbox.value(*found).storageData.storageTimestamp == it->storageData.storageTimestamp
                && *found < it.key()))
            newest.insert(subject, it.key());
    }
    for (auto it = m_inbox.begin(); it != m_inbox.end();) {
        const QString subject = reminderSubject(it.key());
        // Applies to reminders not yet notified as well: of three stored for one subject, the last
        // one remains. Without the test for an empty subject, ordinary messages would find no
        // newest entry and be removed as superseded.
        const bool superseded = !subject.isEmpty() && newest.value(subject) != it.key();
        // A message that has not been notified is never too old; it stays until it has been.
        const bool old = it->storageData.notificationStatus == MessageStorage::StorageData::Notified
                         && it->storageData.storageTimestamp < keepFrom;
        if (superseded || old) {
            qCDebug(MessageRepositoryLogging).noquote() << "Pruning message with identifier " + it.key();
            // Before the erase, which invalidates the iterator the key is read from. The time
            // noted is that of the pruning: the storage time of an old message lies before
            // keepFrom already, and the next prune would forget the identifier at once.
            m_pruned.insert(it.key(), now);
            it = m_inbox.erase(it);
        } else {
            ++it;
        }
    }
}

void MessageRepository::onMessageCollectionLoaded(QJsonDocument document)
{
    if (!document.isArray()) {
        // A first start has no storage yet: nothing failed.
        bool stored = false;
        // The callback writes to a local variable, so this relies on list() calling it before
        // returning.
        if (m_collection)
            m_collection->list([&stored](const QVector<QString> &ids) {
                for (const QString &id : ids)
                    stored = stored || QFileInfo(id).fileName() == MessageCollectionName;
            });
        if (!stored) {
            qCDebug(MessageRepositoryLogging) << "No message storage yet: the inbox starts empty.";
            return;
        }
        qCWarning(MessageRepositoryLogging) << "Parsing of message storage structure has failed for document "
                                            << document;
        return;
    }
    // One pass over the parsed records, each read straight into the inbox.
    // Records of pruned identifiers are remembered, not taken in.
    const QJsonArray records = document.array();
    bool inserted = false;
    // Messages of one delivery share their time stamps.
    const structure::qstring::Timestamp::ReadingPass timestamps;
    for (const QJsonValue &value : records) {
        const QJsonObject object = value.toObject();
        structure::data::MessageStorage reader;
        MessageStorage storage;
        if (isPrunedRecord(object)) {
            QDateTime prunedAt;
            if (reader.parse(object) && reader.find(storage))
                prunedAt = storage.storageData.storageTimestamp;
            const QString identifier = storage.message.identifier();
            // A record without an identifier or a valid time is dropped, as prune() ages these
            // entries by their time. An identifier already remembered keeps the time it has.
            if (!identifier.isEmpty() && prunedAt.isValid() && !m_pruned.contains(identifier))
                m_pruned.insert(identifier, prunedAt);
            continue;
        }
        // As the collection reads them: a record without storage data is
        // skipped, one that fails later is kept with what was read.
        if (!reader.parse(object)) {
            qCDebug(messageCollectionLogging) << "MessageStorage could not be parsed: " << object;
            continue;
        }
        if (!reader.find(storage))
            qCDebug(messageCollectionLogging) << "MessageStorage could not be found in object: " << object;
        const QString identifier = storage.message.identifier();
        // The entry already in the inbox wins, with its status, whether it came from an update
        // before loading finished or from an earlier record.
        if (m_inbox.contains(identifier)) {
            qCWarning(MessageRepositoryLogging).noquote()
                << "Unexpected behaviour: message loaded from collection with identifier " + identifier
                       + " already found. Skipping adding.";
            continue;
        }
        m_inbox.insert(identifier, std::move(storage));
        inserted = true;
    }
    // Before the signal, so that of several stored reminders for one subject only the newest is
    // offered to the user.
    prune();
    if (inserted)
        emit inboxChanged();
}

MessageProvider &MessageRepository::createProvider()
{
    // The reference is handed out and its address is kept in a connection, so m_providers must not
    // move its elements when it grows.
    m_providers.emplace_back();
    MessageProvider &provider = m_providers.back();
    connectToProviderJson(provider);
    return provider;
}

void MessageRepository::connectToProviderJson(MessageProvider &provider)
{
    // The provider as context: the answer goes back through the same one.
    MessageProvider *source = &provider;
    connect(source, &MessageProvider::messageUpdateReceived, source,
            [this, source](const structure::content::MessageUpdate &update) { onMessageUpdate(*source, update); });
}

void MessageRepository::onMessageUpdate(MessageProvider &provider,
                                        const structure::content::MessageUpdate &messageUpdate)
{
    qCDebug(MessageRepositoryLogging).noquote()
        << "MessageUpdate received with " + QString::number(messageUpdate.messages.size()) + " messages";
    const QVector<QString> ids = processMessageUpdate(messageUpdate);
    // An update without messages gets no answer.
    if (ids.isEmpty())
        return;
    structure::content::MessageConsumption consumption;
    consumption.messageIds = QStringList(ids.toList());
    emit provider.sendMessageConsumptionResult(consumption);
}

// Returns the identifiers of the whole update, known ones included, so these are confirmed again.
// Example: with A in the inbox, an update of A and B adds B and returns both.
QVector<QString> MessageRepository::processMessageUpdate(const structure::content::MessageUpdate &messageUpdate)
{
    QVector<QString> ids;
    bool changed = false;
    for (const structure::content::Message &message : messageUpdate.messages) {
        const QString identifier = message.identifier();
        ids.append(identifier);
        // Also catches an identifier that occurs twice in one update, as the first occurrence is
        // in the inbox by then.
        if (m_inbox.contains(identifier) || m_pruned.contains(identifier)) {
            qCDebug(MessageRepositoryLogging).noquote()
                << "message with identifier " + identifier + " already found. Skipping adding.";
            continue;
        }
        MessageStorage storage;
        storage.message = message;
        storage.storageData.notificationStatus = MessageStorage::StorageData::NotNotified;
        storage.storageData.storageTimestamp = currentDateTime();
        m_inbox.insert(identifier, storage);
        changed = true;
    }
    // After the loop, because a listener may open a message box and let further updates in while
    // the signal runs. One signal covers the messages added above.
    if (changed)
        emit inboxChanged();
    return ids;
}

void MessageRepository::saveInbox()
{
    qCDebug(MessageRepositoryLogging) << "Saving pending messages to collection";
    if (!m_collection) {
        qCWarning(MessageRepositoryLogging) << "Collection is null. Aborting saving of messages.";
        return;
    }
    // Pruning first keeps the stored array and the containers in memory in step.
    prune();
    // The records as the collection writes them, made from the inbox in place.
    QJsonArray records;
    for (auto it = m_inbox.cbegin(); it != m_inbox.cend(); ++it)
        records.append(structure::data::MessageStorage::create(it.value()));
    // Pruned identifiers are written along with their time, so they survive a restart without
    // their KeepDays starting over.
    for (auto it = m_pruned.cbegin(); it != m_pruned.cend(); ++it)
        records.append(prunedRecord(it.key(), it.value()));
    // The inbox stays whole in memory; the next save tries again.
    if (!m_collection->set(MessageCollectionName, QJsonDocument(records)))
        qCWarning(MessageRepositoryLogging) << "Saving of messages to collection failed.";
}
