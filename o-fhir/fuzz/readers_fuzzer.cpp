// Feeds arbitrary JSON objects to every reader of the FHIR model and writes
// what was read back out. The only exception allowed to leave a reader or
// writer is std::runtime_error, which the extension and questionnaire code
// throw for value kinds they refuse; anything else is a finding.
#include "fuzzreach.h"

#include "fhir/stu3/serialization/addressfromjson.h"
#include "fhir/stu3/serialization/addresstojson.h"
#include "fhir/stu3/serialization/codableconceptfromjson.h"
#include "fhir/stu3/serialization/codableconcepttojson.h"
#include "fhir/stu3/serialization/codingfromjson.h"
#include "fhir/stu3/serialization/codingtojson.h"
#include "fhir/stu3/serialization/consentfromjson.h"
#include "fhir/stu3/serialization/contactpointfromjson.h"
#include "fhir/stu3/serialization/contactpointtojson.h"
#include "fhir/stu3/serialization/coveragefromjson.h"
#include "fhir/stu3/serialization/extensionfromjson.h"
#include "fhir/stu3/serialization/extensiontojson.h"
#include "fhir/stu3/serialization/fhirtojson.h"
#include "fhir/stu3/serialization/humannamefromjson.h"
#include "fhir/stu3/serialization/humannametojson.h"
#include "fhir/stu3/serialization/identifierfromjson.h"
#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/immunizationrecommendationfromjson.h"
#include "fhir/stu3/serialization/metafromjson.h"
#include "fhir/stu3/serialization/metatojson.h"
#include "fhir/stu3/serialization/operationoutcomefromjson.h"
#include "fhir/stu3/serialization/operationoutcometojson.h"
#include "fhir/stu3/serialization/organizationfromjson.h"
#include "fhir/stu3/serialization/parametersfromjson.h"
#include "fhir/stu3/serialization/patientcommunicationfromjson.h"
#include "fhir/stu3/serialization/patientcommunicationtojson.h"
#include "fhir/stu3/serialization/patientfromjson.h"
#include "fhir/stu3/serialization/periodfromjson.h"
#include "fhir/stu3/serialization/periodtojson.h"
#include "fhir/stu3/serialization/practitionerfromjson.h"
#include "fhir/stu3/serialization/questionnairefromjson.h"
#include "fhir/stu3/serialization/recommendationfromjson.h"
#include "fhir/stu3/serialization/recommendationtojson.h"
#include "fhir/stu3/serialization/referencefromjson.h"
#include "fhir/stu3/serialization/referencetojson.h"

#include "fhir/stu3/consent.h"
#include "fhir/stu3/coverage.h"
#include "fhir/stu3/immunizationrecommendation.h"
#include "fhir/stu3/organization.h"
#include "fhir/stu3/parameters.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/practitioner.h"
#include "fhir/stu3/questionnaire.h"

#include <QJsonDocument>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Runs one step; a refused value kind is the documented outcome.
void guarded(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::runtime_error &) {
    }
}

template <typename T, typename Reader>
void readResource(const QJsonObject &object)
{
    guarded([&] {
        T resource;
        Reader(resource, object).parse();
        // Read twice into the same target: readers keep or append to what is there.
        Reader(resource, object).parse();
        const T copy = resource;
        fhir::stu3::FhirToJson(copy).toJson(fhir::stu3::FhirSerializer::Full);
        fhir::stu3::FhirToJson(resource).toJson(fhir::stu3::FhirSerializer::SummaryOnly);
    });
}

template <typename T, typename Reader, typename Writer>
void readValue(const QJsonObject &object)
{
    guarded([&] {
        T value;
        Reader(value, object).parse();
        Writer(value).toJson();
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace fhir::stu3;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();
    fuzzreach::reached();

    readResource<domain::Patient, PatientFromJson>(object);
    readResource<domain::Practitioner, PractitionerFromJson>(object);
    readResource<domain::Organization, OrganizationFromJson>(object);
    readResource<domain::Coverage, CoverageFromJson>(object);
    readResource<domain::Consent, ConsentFromJson>(object);
    readResource<domain::ImmunizationRecommendation, ImmunizationRecommendationFromJson>(object);
    readResource<domain::Parameters, ParametersFromJson>(object);
    readResource<domain::Questionnaire, QuestionnaireFromJson>(object);

    readValue<domain::Coding, CodingFromJson, CodingToJson>(object);
    readValue<domain::CodableConcept, CodableConceptFromJson, CodableConceptToJson>(object);
    readValue<domain::Period, PeriodFromJson, PeriodToJson>(object);
    readValue<domain::PatientCommunication, PatientCommunicationFromJson, PatientCommunicationToJson>(object);
    readValue<domain::Identifier, IdentifierFromJson, IdentifierToJson>(object);
    readValue<domain::HumanName, HumanNameFromJson, HumanNameToJson>(object);
    readValue<domain::ContactPoint, ContactPointFromJson, ContactPointToJson>(object);
    readValue<domain::Address, AddressFromJson, AddressToJson>(object);
    readValue<domain::Reference, ReferenceFromJson, ReferenceToJson>(object);
    readValue<domain::Extension, ExtensionFromJson, ExtensionToJson>(object);
    readValue<domain::ImmunizationRecommendation::Recommendation, RecommendationFromJson, RecommendationToJson>(object);
    guarded([&] {
        domain::Meta meta;
        QJsonObject source = object;
        MetaFromJson(meta, source).parse();
        MetaToJson(meta).toJson();
    });
    guarded([&] {
        domain::OperationOutcome outcome;
        domain::OperationOutcomeFromJson(outcome, object).parse();
        OperationOutcomeToJson(outcome).toJson();
    });
    return 0;
}
