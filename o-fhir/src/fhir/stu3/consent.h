#pragma once

#include "fhir/stu3/codableconcept.h"
#include "fhir/stu3/coding.h"
#include "fhir/stu3/identifier.h"
#include "fhir/stu3/period.h"
#include "fhir/stu3/reference.h"
#include "fhir/stu3/resource.h"

#include <QDateTime>
#include <QMetaType>
#include <QVector>

namespace domain {

class Consent : public Resource
{
public:
    enum ConsentState : qint32 {
        Draft = 0,
        Proposed = 1,
        Active = 2,
        Rejected = 3,
        Inactive = 4,
        EnteredInError = 5
    };

    class Actor
    {
    public:
        const CodableConcept &role() const { return m_role; }
        void setRole(const CodableConcept &role) { m_role = role; }
        const Reference &reference() const { return m_reference; }
        void setReference(const Reference &reference) { m_reference = reference; }

    private:
        CodableConcept m_role;
        Reference m_reference;
    };

    Consent();
    Consent(const Consent &other);
    Consent(Consent &&other) = default;
    Consent &operator=(const Consent &other);
    Consent &operator=(Consent &&other) = default;
    ~Consent() override;

    Resource *clone() const override;

    const QVector<Identifier> &identifier() const { return m_identifier; }
    void setIdentifier(const QVector<Identifier> &identifier) { m_identifier = identifier; }
    ConsentState status() const { return m_status; }
    void setStatus(ConsentState status) { m_status = status; }
    const QVector<CodableConcept> &category() const { return m_category; }
    void setCategory(const QVector<CodableConcept> &category) { m_category = category; }
    const Reference &patient() const { return m_patient; }
    void setPatient(const Reference &patient) { m_patient = patient; }
    const Period &period() const { return m_period; }
    void setPeriod(const Period &period) { m_period = period; }
    const QDateTime &dateTime() const { return m_dateTime; }
    void setDateTime(const QDateTime &dateTime) { m_dateTime = dateTime; }
    const QVector<Reference> &consentingParty() const { return m_consentingParty; }
    void setConsentingParty(const QVector<Reference> &consentingParty) { m_consentingParty = consentingParty; }
    // Exactly one actor.
    const Actor &actor() const { return m_actor; }
    void setActor(const Actor &actor) { m_actor = actor; }
    const QVector<CodableConcept> &action() const { return m_action; }
    void setAction(const QVector<CodableConcept> &action) { m_action = action; }
    const Reference &organization() const { return m_organization; }
    void setOrganization(const Reference &organization) { m_organization = organization; }
    const QVector<Coding> &purpose() const { return m_purpose; }
    void setPurpose(const QVector<Coding> &purpose) { m_purpose = purpose; }

private:
    QVector<Identifier> m_identifier;
    // A new consent is "entered-in-error" until a status is set.
    ConsentState m_status = EnteredInError;
    QVector<CodableConcept> m_category;
    Reference m_patient;
    Period m_period;
    QDateTime m_dateTime;
    QVector<Reference> m_consentingParty;
    Actor m_actor;
    QVector<CodableConcept> m_action;
    Reference m_organization;
    QVector<Coding> m_purpose;
};

} // namespace domain

Q_DECLARE_METATYPE(domain::Consent)
