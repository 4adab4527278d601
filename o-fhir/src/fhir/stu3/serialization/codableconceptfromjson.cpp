#include "fhir/stu3/serialization/codableconceptfromjson.h"

#include "fhir/stu3/serialization/codingfromjson.h"

namespace fhir {
namespace stu3 {

void CodableConceptFromJson::parse()
{
    // "coding" is one object here; the array form of standard FHIR reads as empty.
    const QJsonObject codingObject = m_source.value(QStringLiteral("coding")).toObject();
    domain::Coding coding;
    CodingFromJson(coding, codingObject).parse();
    m_target.setCoding(std::move(coding));

    const QString text = m_source.value(QStringLiteral("text")).toString();
    if (!text.isEmpty())
        m_target.setText(text);
}

} // namespace stu3
} // namespace fhir
