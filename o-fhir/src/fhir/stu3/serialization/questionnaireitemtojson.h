#pragma once

#include "fhir/stu3/questionnaire.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

// Throws std::runtime_error("Invalid type.") for a type outside the table.
class QuestionnaireItemToJson
{
public:
    explicit QuestionnaireItemToJson(const domain::Questionnaire::Item &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Questionnaire::Item &m_value;
};

} // namespace stu3
} // namespace fhir
