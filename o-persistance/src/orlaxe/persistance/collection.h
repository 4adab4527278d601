#pragma once

#include "container.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(orlaxePersistanceCollectionLogging)

namespace orlaxe {
namespace persistance {

class Collection;
using CollectionPointer = std::unique_ptr<Collection, ReleaseDeleter<Collection>>;

// JSON documents under string ids, stored through one container. Every
// callback runs exactly once, before the operation returns. A collection made
// from a URL that no container accepts stores nothing and reports failure.
class Collection
{
public:
    using IdCallback = std::function<void(const QString &id)>;
    using DocumentCallback = std::function<void(const QJsonDocument &document)>;
    using ListCallback = Container::ListCallback;

    // Number of ids drawn for create() before it gives up.
    static constexpr int maximumIdAttempts = 16;

    static CollectionPointer createCollection(const QUrl &url);

    explicit Collection(ContainerPointer container);

    // Stores the document under a new id of 32 letters and digits and calls
    // back with it; on failure calls back with an empty id and returns false.
    bool create(const QJsonDocument &document, const IdCallback &callback);
    bool set(const QString &id, const QJsonDocument &document);
    bool remove(const QString &id);
    // A missing, empty or malformed document comes back as a null document.
    void get(const QString &id, const DocumentCallback &callback) const;
    void list(const ListCallback &callback) const;
    // Removes every listed document; false when one of them stayed.
    bool clear();

    // Deletes the collection and its container; use instead of delete.
    void release();

protected:
    virtual ~Collection();

private:
    bool hasContainer() const;

    ContainerPointer m_container;
};

} // namespace persistance
} // namespace orlaxe
