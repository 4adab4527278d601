#include "fhir/stu3/serialization/operationoutcometojson.h"

#include "fhir/stu3/serialization/codableconcepttojson.h"
#include "fhir/stu3/serialization/jsonlists.h"

#include <QJsonArray>

namespace fhir {
namespace stu3 {

QJsonObject OperationOutcomeToJson::IssueToJson::toJson() const
{
    // The stored texts, never the tables.
    QJsonObject object;
    object.insert(QStringLiteral("severity"), m_value.severityString());
    object.insert(QStringLiteral("code"), m_value.codeString());
    object.insert(QStringLiteral("details"), CodableConceptToJson(m_value.details()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("diagnostics"), m_value.diagnostics());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("expression"), QJsonArray::fromStringList(m_value.expression()));
    return object;
}

QJsonObject OperationOutcomeToJson::toJson() const
{
    return QJsonObject({{QStringLiteral("issue"), jsonlists::writeAll<IssueToJson>(m_value.issues())}});
}

} // namespace stu3
} // namespace fhir
