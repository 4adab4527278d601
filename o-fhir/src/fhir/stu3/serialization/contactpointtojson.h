#pragma once

#include "fhir/stu3/contactpoint.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ContactPointToJson
{
public:
    explicit ContactPointToJson(const domain::ContactPoint &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::ContactPoint &m_value;
};

} // namespace stu3
} // namespace fhir
