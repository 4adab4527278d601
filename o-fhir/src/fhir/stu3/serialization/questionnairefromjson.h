#pragma once

#include "fhir/stu3/questionnaire.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class QuestionnaireFromJson
{
public:
    QuestionnaireFromJson(domain::Questionnaire &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Questionnaire &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
