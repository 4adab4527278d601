#pragma once

#include "fhir/stu3/questionnaireresponse.h"

#include <QJsonObject>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(questionnaireResponseItemToJsonLogging)

namespace fhir {
namespace stu3 {

// Throws std::runtime_error("Invalid type.") for a display item or an answer
// kind outside the table.
class QuestionnaireResponseItemToJson
{
public:
    explicit QuestionnaireResponseItemToJson(const domain::QuestionnaireResponse::Item &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::QuestionnaireResponse::Item &m_value;
};

} // namespace stu3
} // namespace fhir
