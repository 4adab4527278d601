#pragma once

#include "fhir/stu3/questionnaireresponse.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class QuestionnaireResponseToJson
{
public:
    explicit QuestionnaireResponseToJson(const domain::QuestionnaireResponse &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::QuestionnaireResponse &m_value;
};

} // namespace stu3
} // namespace fhir
