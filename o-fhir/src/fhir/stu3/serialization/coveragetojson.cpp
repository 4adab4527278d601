#include "fhir/stu3/serialization/coveragetojson.h"

#include "fhir/stu3/serialization/codableconcepttojson.h"
#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/periodtojson.h"
#include "fhir/stu3/serialization/referencetojson.h"
#include "fhir/stu3/serialization/resourcetojson.h"

namespace fhir {
namespace stu3 {

namespace {

QString statusCode(domain::Coverage::Status status)
{
    switch (status) {
    case domain::Coverage::Active: return QStringLiteral("active");
    case domain::Coverage::Cancelled: return QStringLiteral("cancelled");
    case domain::Coverage::Draft: return QStringLiteral("draft");
    case domain::Coverage::EnteredInError: return QStringLiteral("entered-in-error");
    }
    return QString();
}

} // namespace

QJsonObject CoverageToJson::toJson() const
{
    QJsonObject object = ResourceToJson(m_value).toJson();
    jsonlists::insertIfNotEmpty(object, QStringLiteral("identifier"), IdentifiersToJson(m_value.identifier()).toJson());
    object.insert(QStringLiteral("status"), statusCode(m_value.status()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("type"), CodableConceptToJson(m_value.type()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("beneficiary"), ReferenceToJson(m_value.beneficiary()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("period"), PeriodToJson(m_value.period()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("payor"), ReferenceToJson(m_value.payor()).toJson());
    return object;
}

} // namespace stu3
} // namespace fhir
