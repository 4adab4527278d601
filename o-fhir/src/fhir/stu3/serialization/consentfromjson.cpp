#include "fhir/stu3/serialization/consentfromjson.h"

#include "fhir/stu3/serialization/codableconceptfromjson.h"
#include "fhir/stu3/serialization/codingfromjson.h"
#include "fhir/stu3/serialization/datetimejson.h"
#include "fhir/stu3/serialization/identifierfromjson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/periodfromjson.h"
#include "fhir/stu3/serialization/referencefromjson.h"
#include "fhir/stu3/serialization/resourcefromjson.h"

#include <QHash>

namespace fhir {
namespace stu3 {

namespace {

// Object rule: a missing, non-object or empty object leaves the field as it was.
template <typename T, typename Reader>
bool readObject(const QJsonValue &value, T &result)
{
    const QJsonObject object = value.toObject();
    if (object.isEmpty())
        return false;
    T read;
    Reader(read, object).parse();
    result = read;
    return true;
}

domain::Consent::ConsentState stateOf(const QString &code)
{
    static const QHash<QString, domain::Consent::ConsentState> states = {
        {QStringLiteral("draft"), domain::Consent::Draft},
        {QStringLiteral("proposed"), domain::Consent::Proposed},
        {QStringLiteral("active"), domain::Consent::Active},
        {QStringLiteral("rejected"), domain::Consent::Rejected},
        {QStringLiteral("inactive"), domain::Consent::Inactive},
        {QStringLiteral("entered-in-error"), domain::Consent::EnteredInError},
    };
    return states.value(code, domain::Consent::EnteredInError);
}

} // namespace

void ConsentFromJson::parse()
{
    if (m_source.isEmpty())
        return;
    ResourceFromJson(m_target, m_source).parse();

    m_target.setIdentifier(jsonlists::read<domain::Identifier, IdentifierFromJson>(m_source.value(QStringLiteral("identifier"))));

    const QString status = m_source.value(QStringLiteral("status")).toString();
    if (!status.isEmpty())
        m_target.setStatus(stateOf(status));

    const auto category = jsonlists::read<domain::CodableConcept, CodableConceptFromJson>(m_source.value(QStringLiteral("category")));
    if (!category.isEmpty())
        m_target.setCategory(category);

    domain::Reference reference;
    if (readObject<domain::Reference, ReferenceFromJson>(m_source.value(QStringLiteral("patient")), reference))
        m_target.setPatient(reference);
    domain::Period period;
    if (readObject<domain::Period, PeriodFromJson>(m_source.value(QStringLiteral("period")), period))
        m_target.setPeriod(period);

    const QString dateTime = m_source.value(QStringLiteral("dateTime")).toString();
    if (!dateTime.isEmpty())
        m_target.setDateTime(QDateTimeFromJson(dateTime).parse());

    m_target.setConsentingParty(jsonlists::read<domain::Reference, ReferenceFromJson>(m_source.value(QStringLiteral("consentingParty"))));

    const QJsonObject actorObject = m_source.value(QStringLiteral("actor")).toObject();
    if (!actorObject.isEmpty()) {
        domain::Consent::Actor actor;
        domain::CodableConcept role;
        if (readObject<domain::CodableConcept, CodableConceptFromJson>(actorObject.value(QStringLiteral("role")), role))
            actor.setRole(role);
        domain::Reference actorReference;
        if (readObject<domain::Reference, ReferenceFromJson>(actorObject.value(QStringLiteral("reference")), actorReference))
            actor.setReference(actorReference);
        m_target.setActor(actor);
    }

    const auto action = jsonlists::read<domain::CodableConcept, CodableConceptFromJson>(m_source.value(QStringLiteral("action")));
    if (!action.isEmpty())
        m_target.setAction(action);

    domain::Reference organization;
    if (readObject<domain::Reference, ReferenceFromJson>(m_source.value(QStringLiteral("organization")), organization))
        m_target.setOrganization(organization);

    const auto purpose = jsonlists::read<domain::Coding, CodingFromJson>(m_source.value(QStringLiteral("purpose")));
    if (!purpose.isEmpty())
        m_target.setPurpose(purpose);
}

} // namespace stu3
} // namespace fhir
