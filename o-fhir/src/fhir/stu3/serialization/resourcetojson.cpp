#include "fhir/stu3/serialization/resourcetojson.h"

#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/metatojson.h"

namespace fhir {
namespace stu3 {

namespace {

QString resourceTypeName(domain::Resource::Type type)
{
    switch (type) {
    case domain::Resource::Bundle: return QStringLiteral("Bundle");
    case domain::Resource::Consent: return QStringLiteral("Consent");
    case domain::Resource::Coverage: return QStringLiteral("Coverage");
    case domain::Resource::DocumentReference: return QStringLiteral("DocumentReference");
    case domain::Resource::Group: return QStringLiteral("Group");
    case domain::Resource::ImmunizationRecommendation: return QStringLiteral("ImmunizationRecommendation");
    case domain::Resource::Organization: return QStringLiteral("Organization");
    case domain::Resource::Parameters: return QStringLiteral("Parameters");
    case domain::Resource::Patient: return QStringLiteral("Patient");
    case domain::Resource::Practitioner: return QStringLiteral("Practitioner");
    case domain::Resource::Questionnaire: return QStringLiteral("Questionnaire");
    case domain::Resource::QuestionnaireResponse: return QStringLiteral("QuestionnaireResponse");
    case domain::Resource::Unknown: return QStringLiteral("Unknown");
    }
    return QString();
}

} // namespace

QJsonObject ResourceToJson::toJson() const
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("id"), m_value.id());
    object.insert(QStringLiteral("resourceType"), resourceTypeName(m_value.resourceType()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("meta"), MetaToJson(m_value.meta()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("implicitRules"), m_value.implicitRules());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("language"), m_value.language());
    return object;
}

} // namespace stu3
} // namespace fhir
