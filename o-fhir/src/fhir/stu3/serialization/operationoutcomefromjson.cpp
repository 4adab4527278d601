#include "fhir/stu3/serialization/operationoutcomefromjson.h"

#include "fhir/stu3/serialization/codableconceptfromjson.h"
#include "fhir/stu3/serialization/jsonlists.h"

void IssueFromJson::parse()
{
    if (m_source.contains(QStringLiteral("severity")))
        m_target.setSeverity(m_source.value(QStringLiteral("severity")).toString());
    if (m_source.contains(QStringLiteral("code")))
        m_target.setCode(m_source.value(QStringLiteral("code")).toString());
    if (m_source.contains(QStringLiteral("details"))) {
        const QJsonObject detailsObject = m_source.value(QStringLiteral("details")).toObject();
        domain::CodableConcept details;
        fhir::stu3::CodableConceptFromJson(details, detailsObject).parse();
        m_target.setDetails(details);
    }
    if (m_source.contains(QStringLiteral("diagnostics")))
        m_target.setDiagnostics(m_source.value(QStringLiteral("diagnostics")).toString());
    m_target.setExpression(QStringList(fhir::stu3::jsonlists::readStrings(m_source.value(QStringLiteral("expression"))).toList()));
}

namespace domain {

void OperationOutcomeFromJson::parse()
{
    m_target.setIssues(fhir::stu3::jsonlists::read<OperationOutcome::Issue, IssueFromJson>(m_source.value(QStringLiteral("issue"))));
}

} // namespace domain
