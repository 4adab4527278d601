#include "fileservice.h"

const QByteArray &FileService::getFile(const QString &key) const
{
    static const QByteArray none;
    const auto it = m_files.constFind(key);
    return it == m_files.constEnd() ? none : it.value();
}
