#include "messagerepository.h"

#include <VumoUILib/util/structure/data/messagecollection.h>

#include <QDateTime>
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

const QString MessageRepository::MessageCollectionUrlBase = QStringLiteral("file://");
const QString MessageRepository::MessageCollectionName = QStringLiteral("inbox");

MessageRepository::MessageRepository(QObject *parent) : QObject(parent)
{
    const QUrl url(MessageCollectionUrlBase + QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                   + QLatin1Char('/'));
    qCDebug(MessageRepositoryLogging) << "Initiating collection at URL: " << url;
    m_collection = orlaxe::persistance::Collection::createCollection(url);
}

MessageRepository::~MessageRepository()
{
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

void MessageRepository::onMessageCollectionLoaded(QJsonDocument document)
{
    structure::data::MessageCollection collection;
    if (!collection.parse(document)) {
        qCWarning(MessageRepositoryLogging) << "Parsing of message storage structure has failed for document "
                                            << document;
        return;
    }
    QList<MessageStorage> storages;
    if (!collection.find(storages)) {
        qCWarning(MessageRepositoryLogging)
            << "Parsing of message collection succeeded but no past messages were found in document " << document;
        return;
    }
    bool inserted = false;
    for (const MessageStorage &storage : qAsConst(storages)) {
        const QString identifier = storage.message.identifier();
        if (m_inbox.contains(identifier)) {
            qCWarning(MessageRepositoryLogging).noquote()
                << "Unexpected behaviour: message loaded from collection with identifier " + identifier
                       + " already found. Skipping adding.";
            continue;
        }
        m_inbox.insert(identifier, storage);
        inserted = true;
    }
    if (inserted)
        emit inboxChanged();
}

MessageProvider &MessageRepository::createProvider()
{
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
    if (ids.isEmpty())
        return;
    structure::content::MessageConsumption consumption;
    consumption.messageIds = QStringList(ids.toList());
    emit provider.sendMessageConsumptionResult(consumption);
}

QVector<QString> MessageRepository::processMessageUpdate(const structure::content::MessageUpdate &messageUpdate)
{
    QVector<QString> ids;
    bool changed = false;
    for (const structure::content::Message &message : messageUpdate.messages) {
        const QString identifier = message.identifier();
        ids.append(identifier);
        if (m_inbox.contains(identifier)) {
            qCDebug(MessageRepositoryLogging).noquote()
                << "message with identifier " + identifier + " already found. Skipping adding.";
            continue;
        }
        MessageStorage storage;
        storage.message = message;
        storage.storageData.notificationStatus = MessageStorage::StorageData::NotNotified;
        storage.storageData.storageTimestamp = QDateTime::currentDateTime();
        m_inbox.insert(identifier, storage);
        changed = true;
    }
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
    QList<MessageStorage> storages;
    storages.reserve(m_inbox.size());
    for (auto it = m_inbox.cbegin(); it != m_inbox.cend(); ++it)
        storages.append(it.value());
    // The inbox stays whole in memory; the next save tries again.
    if (!m_collection->set(MessageCollectionName, structure::data::MessageCollection::create(storages)))
        qCWarning(MessageRepositoryLogging) << "Saving of messages to collection failed.";
}
