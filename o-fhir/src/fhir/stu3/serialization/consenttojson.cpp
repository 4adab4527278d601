#include "fhir/stu3/serialization/consenttojson.h"

#include "fhir/stu3/serialization/codableconcepttojson.h"
#include "fhir/stu3/serialization/codingtojson.h"
#include "fhir/stu3/serialization/datetimejson.h"
#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/periodtojson.h"
#include "fhir/stu3/serialization/referencetojson.h"
#include "fhir/stu3/serialization/resourcetojson.h"

namespace fhir {
namespace stu3 {

namespace {

QString stateCode(domain::Consent::ConsentState state)
{
    switch (state) {
    case domain::Consent::Draft: return QStringLiteral("draft");
    case domain::Consent::Proposed: return QStringLiteral("proposed");
    case domain::Consent::Active: return QStringLiteral("active");
    case domain::Consent::Rejected: return QStringLiteral("rejected");
    case domain::Consent::Inactive: return QStringLiteral("inactive");
    case domain::Consent::EnteredInError: return QStringLiteral("entered-in-error");
    }
    return QString();
}

} // namespace

QJsonObject ConsentToJson::toJson() const
{
    QJsonObject object = ResourceToJson(m_value).toJson();
    jsonlists::insertIfNotEmpty(object, QStringLiteral("identifier"), IdentifiersToJson(m_value.identifier()).toJson());
    object.insert(QStringLiteral("status"), stateCode(m_value.status()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("category"), jsonlists::writeAll<CodableConceptToJson>(m_value.category()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("patient"), ReferenceToJson(m_value.patient()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("period"), PeriodToJson(m_value.period()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("dateTime"), QDateTimeToJson(m_value.dateTime()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("consentingParty"), jsonlists::writeAll<ReferenceToJson>(m_value.consentingParty()));

    QJsonObject actor;
    jsonlists::insertIfNotEmpty(actor, QStringLiteral("reference"), ReferenceToJson(m_value.actor().reference()).toJson());
    jsonlists::insertIfNotEmpty(actor, QStringLiteral("role"), CodableConceptToJson(m_value.actor().role()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("actor"), actor);

    jsonlists::insertIfNotEmpty(object, QStringLiteral("action"), jsonlists::writeAll<CodableConceptToJson>(m_value.action()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("organization"), ReferenceToJson(m_value.organization()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("purpose"), jsonlists::writeAll<CodingToJson>(m_value.purpose()));
    return object;
}

} // namespace stu3
} // namespace fhir
