#include "fhir/stu3/serialization/referencefromjson.h"

#include "fhir/stu3/serialization/identifierfromjson.h"

namespace fhir {
namespace stu3 {

void ReferenceFromJson::parse()
{
    m_target.setDisplay(m_source.value(QStringLiteral("display")).toString());
    const QJsonObject identifierObject = m_source.value(QStringLiteral("identifier")).toObject();
    domain::Identifier identifier;
    IdentifierFromJson(identifier, identifierObject).parse();
    m_target.setIdentifier(std::move(identifier));
    m_target.setReference(m_source.value(QStringLiteral("reference")).toString());
}

} // namespace stu3
} // namespace fhir
