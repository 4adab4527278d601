#include "fhir/stu3/serialization/coveragefromjson.h"

#include "fhir/stu3/serialization/codableconceptfromjson.h"
#include "fhir/stu3/serialization/identifierfromjson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/periodfromjson.h"
#include "fhir/stu3/serialization/referencefromjson.h"
#include "fhir/stu3/serialization/resourcefromjson.h"

namespace fhir {
namespace stu3 {

namespace {

domain::Reference readReference(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    domain::Reference reference;
    ReferenceFromJson(reference, object).parse();
    return reference;
}

} // namespace

void CoverageFromJson::parse()
{
    ResourceFromJson(m_target, m_source).parse();
    m_target.setIdentifier(jsonlists::read<domain::Identifier, IdentifierFromJson>(m_source.value(QStringLiteral("identifier"))));

    // An unknown or missing code keeps the status held before.
    const QString status = m_source.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("active"))
        m_target.setStatus(domain::Coverage::Active);
    else if (status == QLatin1String("cancelled"))
        m_target.setStatus(domain::Coverage::Cancelled);
    else if (status == QLatin1String("draft"))
        m_target.setStatus(domain::Coverage::Draft);
    else if (status == QLatin1String("entered-in-error"))
        m_target.setStatus(domain::Coverage::EnteredInError);

    const QJsonObject typeObject = m_source.value(QStringLiteral("type")).toObject();
    domain::CodableConcept type;
    CodableConceptFromJson(type, typeObject).parse();
    m_target.setType(std::move(type));

    m_target.setBeneficiary(readReference(m_source.value(QStringLiteral("beneficiary"))));

    const QJsonObject periodObject = m_source.value(QStringLiteral("period")).toObject();
    domain::Period period;
    PeriodFromJson(period, periodObject).parse();
    m_target.setPeriod(std::move(period));

    // One payor object; the array form of standard FHIR reads as empty.
    m_target.setPayor(readReference(m_source.value(QStringLiteral("payor"))));
}

} // namespace stu3
} // namespace fhir
