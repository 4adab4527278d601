#pragma once

#include "fhir/stu3/patientcommunication.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class PatientCommunicationToJson
{
public:
    explicit PatientCommunicationToJson(const domain::PatientCommunication &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::PatientCommunication &m_value;
};

} // namespace stu3
} // namespace fhir
