#include "fhir/stu3/serialization/jsonlists.h"

namespace fhir {
namespace stu3 {
namespace jsonlists {

QVector<QString> readStrings(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    QVector<QString> list;
    list.reserve(array.size());
    for (const QJsonValue &element : array)
        list.append(element.toString());
    return list;
}

QJsonArray writeNonEmptyStrings(const QVector<QString> &list)
{
    QJsonArray array;
    for (const QString &item : list) {
        if (!item.isEmpty())
            array.append(item);
    }
    return array;
}

} // namespace jsonlists
} // namespace stu3
} // namespace fhir
