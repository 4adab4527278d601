#pragma once

#include "fhir/stu3/questionnaire.h"
#include "fhir/stu3/serialization/fhirserializer.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class QuestionnaireToJson
{
public:
    explicit QuestionnaireToJson(const domain::Questionnaire &value) : m_value(value) {}
    QJsonObject toJson(FhirSerializer::Summary summary) const;

private:
    const domain::Questionnaire &m_value;
};

} // namespace stu3
} // namespace fhir
