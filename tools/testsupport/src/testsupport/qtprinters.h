#pragma once

// Readable gtest output for Qt values.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

inline void PrintTo(const QString &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QByteArray &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QStringList &value, std::ostream *os)
{
    *os << '{';
    for (int i = 0; i < value.size(); ++i)
        *os << (i ? ", \"" : "\"") << value.at(i).toStdString() << '"';
    *os << '}';
}
inline void PrintTo(const QVariant &value, std::ostream *os)
{
    if (!value.isValid())
        *os << "QVariant(invalid)";
    else
        *os << "QVariant(" << value.typeName() << ", \"" << value.toString().toStdString() << "\")";
}
