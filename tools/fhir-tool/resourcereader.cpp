#include "resourcereader.h"

#include "fhir/stu3/bundle.h"
#include "fhir/stu3/coverage.h"
#include "fhir/stu3/organization.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/serialization/coveragefromjson.h"
#include "fhir/stu3/serialization/organizationfromjson.h"
#include "fhir/stu3/serialization/patientfromjson.h"
#include "fhir/stu3/serialization/resourcefromjson.h"

#include <QJsonArray>
#include <QMap>

#include <functional>

namespace fhirtool {

namespace {

using Reader = std::function<std::unique_ptr<domain::Resource>(const QJsonObject &)>;

template <typename T, typename FromJson>
std::unique_ptr<domain::Resource> readAs(const QJsonObject &object)
{
    auto resource = std::make_unique<T>();
    FromJson(*resource, object).parse();
    return resource;
}

domain::Bundle::Type bundleType(const QString &text)
{
    static const QMap<QString, domain::Bundle::Type> types = {
        {QStringLiteral("document"), domain::Bundle::Document},
        {QStringLiteral("message"), domain::Bundle::Message},
        {QStringLiteral("transaction"), domain::Bundle::Transaction},
        {QStringLiteral("transaction-response"), domain::Bundle::TransactionResponse},
        {QStringLiteral("batch"), domain::Bundle::Batch},
        {QStringLiteral("batch-response"), domain::Bundle::BatchResponse},
        {QStringLiteral("history"), domain::Bundle::History},
        {QStringLiteral("searchset"), domain::Bundle::Searchset},
        {QStringLiteral("collection"), domain::Bundle::Collection},
    };
    return types.value(text, domain::Bundle::UnknownType);
}

std::unique_ptr<domain::Resource> readBundle(const QJsonObject &object)
{
    auto bundle = std::make_unique<domain::Bundle>();
    fhir::stu3::ResourceFromJson(*bundle, object).parse();
    bundle->setType(bundleType(object.value(QStringLiteral("type")).toString()));
    QVector<domain::Bundle::Entry> entries;
    const QJsonArray array = object.value(QStringLiteral("entry")).toArray();
    for (const QJsonValue &value : array) {
        const QJsonObject entryObject = value.toObject();
        domain::Bundle::Entry entry;
        entry.setFullUrl(entryObject.value(QStringLiteral("fullUrl")).toString());
        if (entryObject.value(QStringLiteral("resource")).isObject())
            entry.setResource(readResource(entryObject.value(QStringLiteral("resource")).toObject()));
        entries.append(entry);
    }
    bundle->setEntry(entries);
    return bundle;
}

const QMap<QString, Reader> &readers()
{
    static const QMap<QString, Reader> table = {
        {QStringLiteral("Bundle"), readBundle},
        {QStringLiteral("Coverage"), readAs<domain::Coverage, fhir::stu3::CoverageFromJson>},
        {QStringLiteral("Organization"), readAs<domain::Organization, fhir::stu3::OrganizationFromJson>},
        {QStringLiteral("Patient"), readAs<domain::Patient, fhir::stu3::PatientFromJson>},
    };
    return table;
}

} // namespace

std::unique_ptr<domain::Resource> readResource(const QJsonObject &object)
{
    const Reader reader = readers().value(object.value(QStringLiteral("resourceType")).toString());
    return reader ? reader(object) : nullptr;
}

QStringList supportedResourceTypes()
{
    return readers().keys();
}

} // namespace fhirtool
