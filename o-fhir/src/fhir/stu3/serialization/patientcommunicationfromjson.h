#pragma once

#include "fhir/stu3/patientcommunication.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class PatientCommunicationFromJson
{
public:
    PatientCommunicationFromJson(domain::PatientCommunication &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::PatientCommunication &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
