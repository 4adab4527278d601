#include "resourcereader.h"

#include "fhir/stu3/bundle.h"
#include "fhir/stu3/consent.h"
#include "fhir/stu3/coverage.h"
#include "fhir/stu3/immunizationrecommendation.h"
#include "fhir/stu3/organization.h"
#include "fhir/stu3/parameters.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/practitioner.h"
#include "fhir/stu3/questionnaire.h"
#include "fhir/stu3/serialization/consentfromjson.h"
#include "fhir/stu3/serialization/coveragefromjson.h"
#include "fhir/stu3/serialization/fhirtojson.h"
#include "fhir/stu3/serialization/immunizationrecommendationfromjson.h"
#include "fhir/stu3/serialization/operationoutcomefromjson.h"
#include "fhir/stu3/serialization/operationoutcometojson.h"
#include "fhir/stu3/serialization/organizationfromjson.h"
#include "fhir/stu3/serialization/parametersfromjson.h"
#include "fhir/stu3/serialization/patientfromjson.h"
#include "fhir/stu3/serialization/practitionerfromjson.h"
#include "fhir/stu3/serialization/questionnairefromjson.h"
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
    entries.reserve(array.size());
    for (const QJsonValue &value : array) {
        const QJsonObject entryObject = value.toObject();
        domain::Bundle::Entry entry;
        entry.setFullUrl(entryObject.value(QStringLiteral("fullUrl")).toString());
        if (entryObject.value(QStringLiteral("resource")).isObject())
            entry.setResource(readResource(entryObject.value(QStringLiteral("resource")).toObject()));
        entries.append(std::move(entry));
    }
    bundle->setEntry(std::move(entries));
    return bundle;
}

const QMap<QString, Reader> &readers()
{
    static const QMap<QString, Reader> table = {
        {QStringLiteral("Bundle"), readBundle},
        {QStringLiteral("Consent"), readAs<domain::Consent, fhir::stu3::ConsentFromJson>},
        {QStringLiteral("Coverage"), readAs<domain::Coverage, fhir::stu3::CoverageFromJson>},
        {QStringLiteral("ImmunizationRecommendation"),
         readAs<domain::ImmunizationRecommendation, fhir::stu3::ImmunizationRecommendationFromJson>},
        {QStringLiteral("Organization"), readAs<domain::Organization, fhir::stu3::OrganizationFromJson>},
        {QStringLiteral("Parameters"), readAs<domain::Parameters, fhir::stu3::ParametersFromJson>},
        {QStringLiteral("Patient"), readAs<domain::Patient, fhir::stu3::PatientFromJson>},
        {QStringLiteral("Practitioner"), readAs<domain::Practitioner, fhir::stu3::PractitionerFromJson>},
        {QStringLiteral("Questionnaire"), readAs<domain::Questionnaire, fhir::stu3::QuestionnaireFromJson>},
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
    QStringList types = readers().keys();
    types.append(QStringLiteral("OperationOutcome"));
    types.sort();
    return types;
}

bool mapResource(const QJsonObject &object, QJsonObject *written)
{
    // An operation outcome is a plain value, not a resource.
    if (object.value(QStringLiteral("resourceType")).toString() == QLatin1String("OperationOutcome")) {
        domain::OperationOutcome outcome;
        domain::OperationOutcomeFromJson(outcome, object).parse();
        *written = fhir::stu3::OperationOutcomeToJson(outcome).toJson();
        written->insert(QStringLiteral("resourceType"), QStringLiteral("OperationOutcome"));
        return true;
    }
    const std::unique_ptr<domain::Resource> resource = readResource(object);
    if (!resource)
        return false;
    *written = fhir::stu3::FhirToJson(*resource).toJson(fhir::stu3::FhirSerializer::Full);
    return true;
}

} // namespace fhirtool
