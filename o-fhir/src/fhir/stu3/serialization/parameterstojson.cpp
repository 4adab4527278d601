#include "fhir/stu3/serialization/parameterstojson.h"

#include "fhir/stu3/serialization/fhirtojson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/resourcetojson.h"

#include <QJsonArray>

namespace fhir {
namespace stu3 {

QJsonObject ParametersToJson::toJson(FhirSerializer::Summary) const
{
    QJsonObject object = ResourceToJson(m_value).toJson();
    QJsonArray parameters;
    for (const domain::Parameters::Parameter &parameter : m_value.parameter()) {
        QJsonObject parameterObject;
        parameterObject.insert(QStringLiteral("name"), parameter.name());
        if (!parameter.valueString().isEmpty())
            parameterObject.insert(QStringLiteral("valueString"), parameter.valueString());
        else if (parameter.resource().resourceType() != domain::Resource::Unknown)
            // Nested resources are always written in full.
            parameterObject.insert(QStringLiteral("resource"), FhirToJson(parameter.resource()).toJson(FhirSerializer::Full));
        parameters.append(parameterObject);
    }
    jsonlists::insertIfNotEmpty(object, QStringLiteral("parameter"), parameters);
    return object;
}

} // namespace stu3
} // namespace fhir
