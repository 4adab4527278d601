#pragma once

#include "releasedeleter.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace orlaxe {
namespace persistance {

// Byte store keyed by id. Empty content stands for "no document". Every
// callback runs exactly once, before the operation returns.
class Container
{
public:
    using ContentCallback = std::function<void(const QByteArray &content)>;
    using ListCallback = std::function<void(const QVector<QString> &ids)>;

    // Deletes the container; use instead of delete.
    virtual void release() { delete this; }
    // Replaces what is stored under the id; false when it was not stored.
    virtual bool set(const QString &id, const QByteArray &content) = 0;
    // Forgets the id; false when it is still there afterwards.
    virtual bool remove(const QString &id) = 0;
    virtual void get(const QString &id, const ContentCallback &callback) = 0;
    virtual void list(const ListCallback &callback) = 0;

protected:
    virtual ~Container() = default;
};

using ContainerPointer = std::unique_ptr<Container, ReleaseDeleter<Container>>;

} // namespace persistance
} // namespace orlaxe
