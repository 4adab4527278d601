#pragma once

#include "fhir/stu3/patient.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class PatientFromJson
{
public:
    PatientFromJson(domain::Patient &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Patient &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
