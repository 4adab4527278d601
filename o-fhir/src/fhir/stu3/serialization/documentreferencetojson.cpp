#include "fhir/stu3/serialization/documentreferencetojson.h"

#include "fhir/stu3/serialization/attachmenttojson.h"
#include "fhir/stu3/serialization/codableconcepttojson.h"
#include "fhir/stu3/serialization/codingtojson.h"
#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/resourcetojson.h"

namespace domain {

QJsonObject DocumentReferenceToJson::ContentToJson::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("attachment"), AttachmentToJson(m_value.attachment()).toJson(fhir::stu3::FhirSerializer::Full));
    object.insert(QStringLiteral("format"), fhir::stu3::CodingToJson(m_value.coding()).toJson());
    return object;
}

QJsonObject DocumentReferenceToJson::toJson() const
{
    using namespace fhir::stu3;
    QJsonObject object = ResourceToJson(m_value).toJson();
    jsonlists::insertIfNotEmpty(object, QStringLiteral("identifier"), IdentifiersToJson(m_value.identifier()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("status"), m_value.status());
    if (!m_value.type().isEmpty())
        object.insert(QStringLiteral("type"), CodableConceptToJson(m_value.type()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("content"), jsonlists::writeAll<ContentToJson>(m_value.content()));
    return object;
}

} // namespace domain
