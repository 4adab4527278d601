#pragma once

#include "container.h"

#include <QMap>

namespace orlaxe {
namespace persistance {

// Documents in memory only; they end with the container.
class SimpleContainer : public Container
{
public:
    bool set(const QString &id, const QByteArray &content) override;
    bool remove(const QString &id) override;
    // An id never set is added with empty content, so list() yields it afterwards.
    void get(const QString &id, const ContentCallback &callback) override;
    // Ids in ascending order.
    void list(const ListCallback &callback) override;

private:
    QMap<QString, QByteArray> m_contents;
};

} // namespace persistance
} // namespace orlaxe
