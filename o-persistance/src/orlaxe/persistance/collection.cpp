#include "collection.h"

#include "containerfactory.h"

#include <QRandomGenerator>

Q_LOGGING_CATEGORY(orlaxePersistanceCollectionLogging, "ch.orlaxe.persistance.collection")

namespace orlaxe {
namespace persistance {

namespace {

QString randomId()
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString id;
    id.reserve(32);
    QRandomGenerator *generator = QRandomGenerator::global();
    for (int i = 0; i < 32; ++i)
        id.append(alphabet.at(static_cast<int>(generator->bounded(static_cast<quint32>(alphabet.size())))));
    return id;
}

} // namespace

CollectionPointer Collection::createCollection(const QUrl &url)
{
    return CollectionPointer(new Collection(ContainerFactory::instance().createContainer(url)));
}

Collection::Collection(ContainerPointer container) : m_container(std::move(container)) {}

Collection::~Collection() = default;

void Collection::release()
{
    delete this;
}

bool Collection::hasContainer() const
{
    if (m_container)
        return true;
    qCWarning(orlaxePersistanceCollectionLogging) << "Collection has no container; nothing is stored.";
    return false;
}

bool Collection::create(const QJsonDocument &document, const IdCallback &callback)
{
    if (!hasContainer()) {
        callback(QString());
        return false;
    }
    for (int attempt = 0; attempt < maximumIdAttempts; ++attempt) {
        const QString id = randomId();
        bool taken = false;
        m_container->get(id, [&taken](const QByteArray &content) { taken = !content.isEmpty(); });
        if (taken) {
            qCDebug(orlaxePersistanceCollectionLogging) << "Random string collision.";
            continue;
        }
        if (!m_container->set(id, document.toJson())) {
            callback(QString());
            return false;
        }
        callback(id);
        return true;
    }
    qCWarning(orlaxePersistanceCollectionLogging) << "No free id found after" << maximumIdAttempts << "attempts.";
    callback(QString());
    return false;
}

bool Collection::set(const QString &id, const QJsonDocument &document)
{
    return hasContainer() && m_container->set(id, document.toJson());
}

bool Collection::remove(const QString &id)
{
    return hasContainer() && m_container->remove(id);
}

void Collection::get(const QString &id, const DocumentCallback &callback) const
{
    if (!hasContainer()) {
        callback(QJsonDocument());
        return;
    }
    m_container->get(id, [&callback](const QByteArray &content) { callback(QJsonDocument::fromJson(content)); });
}

void Collection::list(const ListCallback &callback) const
{
    if (!hasContainer()) {
        callback({});
        return;
    }
    m_container->list(callback);
}

bool Collection::clear()
{
    if (!hasContainer())
        return false;
    bool removedAll = true;
    m_container->list([this, &removedAll](const QVector<QString> &ids) {
        for (const QString &id : ids)
            removedAll = m_container->remove(id) && removedAll;
    });
    return removedAll;
}

} // namespace persistance
} // namespace orlaxe
