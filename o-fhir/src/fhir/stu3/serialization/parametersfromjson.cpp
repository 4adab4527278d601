#include "fhir/stu3/serialization/parametersfromjson.h"

#include "fhir/stu3/serialization/embeddedresource.h"
#include "fhir/stu3/serialization/resourcefromjson.h"

#include <QJsonArray>

namespace fhir {
namespace stu3 {

void ParametersFromJson::parse()
{
    ResourceFromJson(m_target, m_source).parse();

    std::vector<domain::Parameters::Parameter> parameters;
    const QJsonArray array = m_source.value(QStringLiteral("parameter")).toArray();
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        domain::Parameters::Parameter parameter;
        parameter.setName(object.value(QStringLiteral("name")).toString());
        if (object.contains(QStringLiteral("valueString"))) {
            parameter.setValueString(object.value(QStringLiteral("valueString")).toString());
        } else if (object.value(QStringLiteral("resource")).isObject()) {
            // Types that are not read leave the plain resource in place.
            std::unique_ptr<domain::Resource> resource = readEmbeddedResource(object.value(QStringLiteral("resource")).toObject());
            if (resource)
                parameter.setResource(std::move(resource));
        } else {
            continue;
        }
        parameters.push_back(std::move(parameter));
    }
    // Replaced last, so a throwing nested reader leaves the old list.
    m_target.setParameter(parameters);
}

} // namespace stu3
} // namespace fhir
