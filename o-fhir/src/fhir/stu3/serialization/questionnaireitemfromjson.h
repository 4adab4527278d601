#pragma once

#include "fhir/stu3/questionnaire.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class QuestionnaireItemFromJson
{
public:
    explicit QuestionnaireItemFromJson(QJsonObject &source) : m_source(source) {}
    domain::Questionnaire::Item parse();

private:
    QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
