#include "fhir/stu3/serialization/immunizationrecommendationtojson.h"

#include "fhir/stu3/serialization/extensiontojson.h"
#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/recommendationtojson.h"
#include "fhir/stu3/serialization/referencetojson.h"
#include "fhir/stu3/serialization/resourcetojson.h"

namespace fhir {
namespace stu3 {

QJsonObject ImmunizationRecommendationToJson::toJson() const
{
    QJsonObject object = ResourceToJson(m_value).toJson();
    jsonlists::insertIfNotEmpty(object, QStringLiteral("identifier"), IdentifiersToJson(m_value.identifier()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("patient"), ReferenceToJson(m_value.patient()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("recommendation"), jsonlists::writeAll<RecommendationToJson>(m_value.recommendation()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("extension"), jsonlists::writeAll<ExtensionToJson>(m_value.extension()));
    return object;
}

} // namespace stu3
} // namespace fhir
