#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVector>

// Shared list handling of the readers and writers.
namespace fhir {
namespace stu3 {
namespace jsonlists {

// One value per array element, in order; a non-object element reads as {}.
// A value that is not an array gives an empty list.
template <typename T, typename Reader>
QVector<T> read(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    QVector<T> list;
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        T item;
        Reader(item, object).parse();
        list.append(std::move(item));
    }
    return list;
}

// Every element's object, empty ones included.
template <typename Writer, typename T>
QJsonArray writeAll(const QVector<T> &list)
{
    QJsonArray array;
    for (const T &item : list)
        array.append(Writer(item).toJson());
    return array;
}

// Only the elements whose object is not empty.
template <typename Writer, typename T>
QJsonArray writeNonEmpty(const QVector<T> &list)
{
    QJsonArray array;
    for (const T &item : list) {
        const QJsonObject object = Writer(item).toJson();
        if (!object.isEmpty())
            array.append(object);
    }
    return array;
}

// Non-string elements read as empty strings and stay in the list.
QVector<QString> readStrings(const QJsonValue &value);
// Empty strings are left out.
QJsonArray writeNonEmptyStrings(const QVector<QString> &list);

inline void insertIfNotEmpty(QJsonObject &object, const QString &key, const QString &value)
{
    if (!value.isEmpty())
        object.insert(key, value);
}

inline void insertIfNotEmpty(QJsonObject &object, const QString &key, const QJsonObject &value)
{
    if (!value.isEmpty())
        object.insert(key, value);
}

inline void insertIfNotEmpty(QJsonObject &object, const QString &key, const QJsonArray &value)
{
    if (!value.isEmpty())
        object.insert(key, value);
}

} // namespace jsonlists
} // namespace stu3
} // namespace fhir
