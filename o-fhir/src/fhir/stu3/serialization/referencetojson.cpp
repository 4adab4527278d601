#include "fhir/stu3/serialization/referencetojson.h"

#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/jsonlists.h"

Q_LOGGING_CATEGORY(fhirStu3ReferenceToJsonLogging, "ch.orlaxe.vumo-service.form.fhir.stu3.referencetojson")

namespace fhir {
namespace stu3 {

QJsonObject ReferenceToJson::toJson() const
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("reference"), m_value.reference());
    const domain::Identifier &identifier = m_value.identifier();
    // An identifier without system and value identifies nothing.
    if (!identifier.system().isEmpty() || !identifier.value().isEmpty())
        object.insert(QStringLiteral("identifier"), IdentifierToJson(identifier).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("display"), m_value.display());
    return object;
}

} // namespace stu3
} // namespace fhir
