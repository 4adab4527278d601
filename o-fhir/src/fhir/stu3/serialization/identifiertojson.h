#pragma once

#include "fhir/stu3/identifier.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVector>

namespace fhir {
namespace stu3 {

class IdentifierToJson
{
public:
    explicit IdentifierToJson(const domain::Identifier &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Identifier &m_value;
};

// One element per identifier, empty objects included; leaving out an empty
// array is the caller's business.
class IdentifiersToJson
{
public:
    explicit IdentifiersToJson(const QVector<domain::Identifier> &value) : m_value(value) {}
    QJsonArray toJson() const;

private:
    const QVector<domain::Identifier> &m_value;
};

} // namespace stu3
} // namespace fhir
