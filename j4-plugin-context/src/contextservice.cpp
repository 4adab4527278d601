#include "contextservice.h"

#include "chunkbehaviour.h"
#include "chunkservice.h"
#include "chunkserviceproxy.h"
#include "constants.h"
#include "fileservice.h"
#include "fhir/stu3/serialization/codingtojson.h"
#include "structure/chunk/contextcreated.h"
#include "structure/chunk/contextremoved.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <orlaxe/system/settings.h>

#include <logvalue.h>

#include <limits>

Q_LOGGING_CATEGORY(contextServiceLogging, "ch.orlaxe.vumo-service.context.contextservice")

namespace {

const QString sourceValue = QStringLiteral("j4-plugin-context");
const QString attachmentsKey = QStringLiteral("attachments");
const QString cardContentKey = QStringLiteral("currentCardContent");
const QString ttlKey = QStringLiteral("ch.orlaxe.vumo-service.context/ttl");
const QString maxContextsKey = QStringLiteral("ch.orlaxe.vumo-service.context/limits.contexts");
const QString maxFileBytesKey = QStringLiteral("ch.orlaxe.vumo-service.context/limits.fileBytes");
constexpr int idLength = 16;
constexpr int minimumExpiryInterval = 60000;

// Keys whose changes are announced only by the signal.
bool isQuietKey(const QString &key)
{
    return key == constants::structure::chunk::addmatchingitems::matchingItemsKeyName()
           || key == constants::structure::context::actionRequestsKeyName()
           || key == constants::structure::context::inboxKeyName() || key == attachmentsKey;
}

// A context holds patients: the log gets its shape, not its texts.
QString describe(const QJsonValue &value)
{
    if (value.isObject())
        return QStringLiteral("to object ") + logvalue::masked(value);
    if (value.isArray())
        return QStringLiteral("to array ") + logvalue::masked(value);
    return QStringLiteral("to unknown ") + logvalue::masked(value);
}

// A bound from the settings: a positive number, else the default.
qint64 limitSetting(const orlaxe::system::Settings &settings, const QString &key, qint64 fallback)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (ok && number > 0)
        return number;
    qCWarning(contextServiceLogging).noquote() << key << "is not a positive number; using" << fallback;
    return fallback;
}

QString newId()
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString id(idLength, Qt::Uninitialized);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < idLength; ++i)
        id[i] = alphabet.at(int(random->bounded(quint32(alphabet.size()))));
    return id;
}

} // namespace

ContextService::ContextService(ChunkServiceProxy &chunkServiceProxy, FileService &fileService)
    : m_chunkServiceProxy(chunkServiceProxy), m_fileService(fileService)
{
    const orlaxe::system::Settings settings(QCoreApplication::organizationName(), QCoreApplication::applicationName(),
                                            orlaxe::system::Scope::ExecutableDirectory
                                                | orlaxe::system::Scope::SystemConfiguration
                                                | orlaxe::system::Scope::SystemSettings
                                                | orlaxe::system::Scope::UserSettings);
    m_maxContexts = int(qMin<qint64>(limitSetting(settings, maxContextsKey, DefaultMaxContexts),
                                     std::numeric_limits<int>::max()));
    m_maxFileBytes = limitSetting(settings, maxFileBytesKey, DefaultMaxFileBytes);
    bool ok = false;
    const int minutes = settings.value(ttlKey).toInt(&ok);
    if (!ok)
        return;
    if (minutes < 1)
        m_expiryInterval = minimumExpiryInterval;
    else if (minutes > std::numeric_limits<int>::max() / 60000)
        m_expiryInterval = std::numeric_limits<int>::max();
    else
        m_expiryInterval = minutes * 60000;
    qCInfo(contextServiceLogging).nospace() << "Starting the context garbage collector, runs every "
                                            << m_expiryInterval << " miliseconds.";
    m_expiryTimer = new QTimer(this);
    m_expiryTimer->setInterval(m_expiryInterval);
    connect(m_expiryTimer, &QTimer::timeout, this, &ContextService::expireUnusedContexts, Qt::DirectConnection);
    m_expiryTimer->start();
}

ContextService::~ContextService()
{
    if (m_expiryTimer) {
        m_expiryTimer->stop();
        m_expiryTimer->deleteLater();
    }
    for (auto it = m_behaviours.rbegin(); it != m_behaviours.rend(); ++it)
        delete *it;
}

void ContextService::setBehaviours(std::vector<ChunkBehaviour *> &&behaviours)
{
    for (auto it = m_behaviours.rbegin(); it != m_behaviours.rend(); ++it)
        delete *it;
    m_behaviours = std::move(behaviours);
}

void ContextService::pushChunk(const QJsonValue &chunk)
{
    for (ChunkBehaviour *behaviour : m_behaviours)
        behaviour->onChunk(chunk);
}

QString ContextService::createContext()
{
    if (isFull()) {
        qCWarning(contextServiceLogging) << "No context created: the service holds" << m_maxContexts << "already.";
        return QString();
    }
    // Drawn from the system's random source: unpredictable, and no wait for
    // the clock when ids are asked for in quick succession.
    QString id = newId();
    while (m_contexts.contains(id))
        id = newId();
    publish(structure::chunk::ContextCreated::create(id));
    return id;
}

void ContextService::deleteContext(const QString &id)
{
    m_contexts.remove(id);
    m_texts.remove(id);
    m_lastUse.remove(id);
    // The files go with their context, so an id used again starts empty.
    const QSet<QString> names = m_fileNames.take(id);
    for (const QString &name : names)
        removeStoredFile(fileKey(id, name));
    publish(structure::chunk::ContextRemoved::create(id));
    emit contextRemoved(id);
}

QJsonValue ContextService::getContext(const QString &id)
{
    use(id);
    return m_contexts.value(id);
}

QByteArray ContextService::getContextText(const QString &id)
{
    use(id);
    const auto context = m_contexts.constFind(id);
    if (context == m_contexts.constEnd())
        return QByteArray();
    auto text = m_texts.find(id);
    if (text == m_texts.end())
        text = m_texts.insert(id, QJsonDocument(context.value().toObject()).toJson());
    return text.value();
}

bool ContextService::setContext(const QString &id, QJsonValue value)
{
    use(id);
    qCDebug(contextServiceLogging).noquote() << "Setting context" << logvalue::text(id, 256)
                                             << logvalue::text(describe(value));
    if (value.isNull()) {
        deleteContext(id);
        return true;
    }
    if (!m_contexts.contains(id) && isFull()) {
        qCWarning(contextServiceLogging) << "Context not stored: the service holds" << m_maxContexts << "already.";
        return false;
    }

    const QJsonValue old = m_contexts.value(id);
    if (!m_contexts.contains(id) && value.isObject() && !m_cardInReader.isEmpty()
        && !value.toObject().contains(cardContentKey)) {
        QJsonObject object = value.toObject();
        object.insert(cardContentKey, m_cardInReader);
        value = object;
    }
    QJsonValue update;
    if (old.isObject()) {
        QJsonObject object = value.toObject();
        const QJsonObject oldObject = old.toObject();
        QJsonObject changes;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (isQuietKey(it.key()))
                continue;
            // A key the old context lacks reads as null.
            QJsonValue before = oldObject.value(it.key());
            if (before.isUndefined())
                before = QJsonValue();
            if (before != it.value())
                changes.insert(it.key(), it.value());
        }
        if (!changes.isEmpty()) {
            qCDebug(contextServiceLogging).noquote()
                << changes.keys() << "keys changed. Delete matching items.";
            object.insert(constants::structure::chunk::addmatchingitems::matchingItemsKeyName(), QJsonArray());
        }
        qCDebug(contextServiceLogging).noquote() << "Context changed. Current keys:"
                                                 << logvalue::text(object.keys().join(QStringLiteral(", ")));
        m_contexts.insert(id, object);
        update = changes;
    } else {
        update = value;
        m_contexts.insert(id, value);
    }
    m_texts.remove(id);
    use(id);

    const QJsonValue stored = m_contexts.value(id);
    if (m_chunkServiceProxy.getChunkService() && update.isObject() && !update.toObject().isEmpty()) {
        qCDebug(contextServiceLogging).noquote()
            << "Notifying context" << logvalue::text(id, 256) << "changed. Update:" << logvalue::masked(update);
        namespace keys = constants::structure::chunk;
        QJsonObject data;
        data.insert(keys::eventName(), keys::contextchanged::eventValue());
        data.insert(keys::contextchanged::contextIdKeyName(), id);
        data.insert(keys::contextchanged::updateChunkDataKeyName(), update);
        data.insert(keys::contextchanged::contextKeyName(), stored);
        QJsonObject chunk;
        chunk.insert(keys::sourceName(), sourceValue);
        chunk.insert(keys::contextchanged::versionKeyName(), keys::contextchanged::versionValue());
        chunk.insert(keys::dataName(), data);
        publish(chunk);
    }
    if (stored != old)
        emit contextChanged(id, stored);
    return true;
}

QJsonValue ContextService::updateContext(const QString &id, const QJsonValue &update)
{
    use(id);
    const QJsonValue stored = getContext(id);
    if (stored.isNull())
        return setContext(id, update) ? update : QJsonValue();
    if (!stored.isObject() || !update.isObject())
        return QJsonValue();
    QJsonObject merged = stored.toObject();
    const QJsonObject members = update.toObject();
    for (auto it = members.constBegin(); it != members.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    setContext(id, merged);
    return merged;
}

void ContextService::setCardInReader(const QJsonValue &cardContent)
{
    m_cardInReader = cardContent.toArray();
}

bool ContextService::addFile(const QString &id, const QString &fileName, const QByteArray &content,
                             domain::Coding type, const QString &contentType)
{
    const QString key = fileKey(id, fileName);
    const qint64 replaced = m_fileService.hasFile(key) ? m_fileService.getFile(key).size() : 0;
    if (!hasRoomForFiles(content.size() - replaced)) {
        qCWarning(contextServiceLogging) << "File not stored: the files would take more than" << m_maxFileBytes
                                         << "bytes.";
        return false;
    }
    if (!m_contexts.contains(id) && isFull()) {
        qCWarning(contextServiceLogging) << "File not stored: its context would be one more than" << m_maxContexts;
        return false;
    }
    m_fileBytes += content.size() - replaced;
    m_fileService.setContentType(key, contentType);
    if (replaced || m_fileService.hasFile(key)) {
        qCDebug(contextServiceLogging) << "File already exists, overwrite content only.";
        m_fileService.setFile(key, content.isNull() ? QByteArray("") : content);
        return true;
    }

    const QJsonValue stored = getContext(id);
    QJsonObject object = stored.toObject();
    const QString idKey = constants::structure::context::idKeyName();
    if (stored.isNull() || !object.contains(idKey))
        object.insert(idKey, id);

    QJsonObject attachment;
    attachment.insert(QStringLiteral("url"), QStringLiteral("/context/%1/file/%2").arg(id, fileName));
    QJsonObject entryContent;
    entryContent.insert(QStringLiteral("attachment"), attachment);
    QJsonObject entryType;
    entryType.insert(QStringLiteral("coding"), QJsonArray{fhir::stu3::CodingToJson(type).toJson()});
    QJsonObject entry;
    entry.insert(QStringLiteral("resourceType"), QStringLiteral("DocumentReference"));
    entry.insert(QStringLiteral("status"), QStringLiteral("superseded"));
    entry.insert(QStringLiteral("type"), entryType);
    entry.insert(QStringLiteral("content"), entryContent);

    QJsonArray attachments = object.value(attachmentsKey).toArray();
    attachments.append(entry);
    object.insert(attachmentsKey, attachments);

    // An empty file is still a file: stored as empty, not null, bytes.
    m_fileService.setFile(key, content.isNull() ? QByteArray("") : content);
    m_fileNames[id].insert(fileName);
    updateContext(id, object);
    return true;
}

void ContextService::removeFile(const QString &id, const QString &fileName)
{
    // Removing a file must not bring an unknown context into being.
    if (!m_contexts.contains(id))
        return;
    use(id);
    const QJsonArray attachments = m_contexts.value(id).toObject().value(attachmentsKey).toArray();
    QJsonArray kept;
    for (const QJsonValue &entry : attachments) {
        const QString url = entry.toObject()
                                .value(QStringLiteral("content"))
                                .toObject()
                                .value(QStringLiteral("attachment"))
                                .toObject()
                                .value(QStringLiteral("url"))
                                .toString();
        const QString name = QUrl::fromUserInput(url).fileName(QUrl::FullyDecoded);
        if (name == fileName) {
            removeStoredFile(fileKey(id, name));
            m_fileNames[id].remove(name);
        } else {
            kept.append(entry);
        }
    }
    QJsonObject update;
    update.insert(attachmentsKey, kept);
    updateContext(id, update);
}

QByteArray ContextService::getFile(const QString &id, const QString &fileName) const
{
    const QString key = fileKey(id, fileName);
    return m_fileService.hasFile(key) ? m_fileService.getFile(key) : QByteArray();
}

QString ContextService::getFileContentType(const QString &id, const QString &fileName) const
{
    return m_fileService.contentType(fileKey(id, fileName));
}

void ContextService::removeStoredFile(const QString &key)
{
    if (!m_fileService.hasFile(key))
        return;
    m_fileBytes -= m_fileService.getFile(key).size();
    m_fileService.removeFile(key);
}

void ContextService::expireUnusedContexts()
{
    qCDebug(contextServiceLogging) << "Garbage collector cleaning up.";
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(-qint64(m_expiryInterval));
    const QList<QString> ids = getContextKeys();
    for (const QString &id : ids) {
        qCDebug(contextServiceLogging).noquote() << "Context " << logvalue::text(id, 256);
        const auto lastUse = m_lastUse.constFind(id);
        if (lastUse != m_lastUse.constEnd() && lastUse.value() > cutoff)
            continue;
        qCWarning(contextServiceLogging).nospace().noquote()
            << "Deleting context that was not used in more than " << m_expiryInterval << " miliseconds: " << id
            << ". Increase, decrease or disable this setting under ch.orlaxe.vumo-service.context/ttl.";
        deleteContext(id);
    }
    m_lastUse.clear();
}

void ContextService::use(const QString &id)
{
    // Only stored contexts are tracked, so asking for unknown ids leaves no trace.
    if (m_contexts.contains(id))
        m_lastUse.insert(id, QDateTime::currentDateTimeUtc());
}

void ContextService::publish(const QJsonValue &chunk)
{
    if (ChunkService *chunkService = m_chunkServiceProxy.getChunkService())
        chunkService->notifyUpdated(chunk);
}

QString ContextService::fileKey(const QString &id, const QString &fileName)
{
    return id + QLatin1Char('_') + fileName;
}
