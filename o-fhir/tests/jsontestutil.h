#pragma once

#include "fhir/stu3/serialization/fhirserializer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QJsonObject &value, std::ostream *os)
{
    *os << QJsonDocument(value).toJson(QJsonDocument::Compact).toStdString();
}

inline void PrintTo(const QJsonArray &value, std::ostream *os)
{
    *os << QJsonDocument(value).toJson(QJsonDocument::Compact).toStdString();
}

namespace testjson {

// Every field written, as the fixtures hold them.
const auto kFull = fhir::stu3::FhirSerializer::Full;

// Parses a JSON object literal; a malformed literal fails the test.
inline QJsonObject object(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// Reads a JSON object literal into target with the given reader.
template <typename Reader, typename T>
void read(T &target, const char *json)
{
    QJsonObject source = object(json);
    Reader(target, source).parse();
}

inline QJsonObject fixture(const QString &name)
{
    QFile file(QStringLiteral(O_FHIR_FIXTURES "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << name.toStdString();
    return document.object();
}

} // namespace testjson
