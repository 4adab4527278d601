#pragma once

#include "fhir/stu3/practitioner.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class PractitionerFromJson
{
public:
    PractitionerFromJson(domain::Practitioner &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Practitioner &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
