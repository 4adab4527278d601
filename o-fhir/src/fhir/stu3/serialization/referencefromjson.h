#pragma once

#include "fhir/stu3/reference.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ReferenceFromJson
{
public:
    ReferenceFromJson(domain::Reference &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Reference &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
