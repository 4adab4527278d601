#include "fhir/stu3/serialization/bundletojson.h"

#include "fhir/stu3/serialization/fhirtojson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/resourcetojson.h"

#include <QJsonArray>

Q_LOGGING_CATEGORY(bundleToJsonLogging, "ch.orlaxe.vumo-service.fhir.stu3.bundletojson")

namespace fhir {
namespace stu3 {

namespace {

QString bundleTypeName(domain::Bundle::Type type)
{
    switch (type) {
    case domain::Bundle::Document: return QStringLiteral("document");
    case domain::Bundle::Message: return QStringLiteral("message");
    case domain::Bundle::Transaction: return QStringLiteral("transaction");
    case domain::Bundle::TransactionResponse: return QStringLiteral("transaction-response");
    case domain::Bundle::Batch: return QStringLiteral("batch");
    case domain::Bundle::BatchResponse: return QStringLiteral("batch-response");
    case domain::Bundle::History: return QStringLiteral("history");
    case domain::Bundle::Searchset: return QStringLiteral("searchset");
    case domain::Bundle::Collection: return QStringLiteral("collection");
    case domain::Bundle::UnknownType: break;
    }
    return QStringLiteral("unknown");
}

} // namespace

QJsonObject BundleToJson::toJson(FhirSerializer::Summary summary) const
{
    qCDebug(bundleToJsonLogging) << "Convert bundle to json.";
    QJsonObject object = ResourceToJson(m_value).toJson();
    object.insert(QStringLiteral("type"), bundleTypeName(m_value.type()));

    QJsonArray entries;
    for (const domain::Bundle::Entry &entry : m_value.entry()) {
        QJsonObject entryObject;
        jsonlists::insertIfNotEmpty(entryObject, QStringLiteral("fullUrl"), entry.fullUrl());
        if (const domain::Resource *resource = entry.resource())
            entryObject.insert(QStringLiteral("resource"), FhirToJson(*resource).toJson(summary));
        entries.append(entryObject);
    }
    if (m_value.type() == domain::Bundle::Searchset)
        object.insert(QStringLiteral("total"), m_value.total());
    object.insert(QStringLiteral("entry"), entries);
    return object;
}

} // namespace stu3
} // namespace fhir
