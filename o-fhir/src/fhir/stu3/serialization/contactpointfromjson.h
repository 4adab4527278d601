#pragma once

#include "fhir/stu3/contactpoint.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ContactPointFromJson
{
public:
    ContactPointFromJson(domain::ContactPoint &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::ContactPoint &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
