#include "simplecontainer.h"

namespace orlaxe {
namespace persistance {

bool SimpleContainer::set(const QString &id, const QByteArray &content)
{
    m_contents.insert(id, content);
    return true;
}

bool SimpleContainer::remove(const QString &id)
{
    m_contents.remove(id);
    return true;
}

void SimpleContainer::get(const QString &id, const ContentCallback &callback)
{
    callback(m_contents[id]);
}

void SimpleContainer::list(const ListCallback &callback)
{
    callback(m_contents.keys().toVector());
}

} // namespace persistance
} // namespace orlaxe
