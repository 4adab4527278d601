#pragma once

#include "fhir/stu3/codableconcept.h"
#include "fhir/stu3/identifier.h"
#include "fhir/stu3/period.h"
#include "fhir/stu3/reference.h"
#include "fhir/stu3/resource.h"

#include <QMetaType>
#include <QVector>

namespace domain {

class Coverage : public Resource
{
public:
    enum Status : qint32 {
        Active = 0,
        Cancelled = 1,
        Draft = 2,
        EnteredInError = 3
    };

    Coverage();
    Coverage(const Coverage &) = default;
    Coverage(Coverage &&) = default;
    Coverage &operator=(const Coverage &) = default;
    Coverage &operator=(Coverage &&) = default;
    ~Coverage() override;

    Resource *clone() const override;

    const QVector<Identifier> &identifier() const { return m_identifier; }
    void setIdentifier(QVector<Identifier> identifier) { m_identifier = std::move(identifier); }
    const Status &status() const { return m_status; }
    void setStatus(Status status) { m_status = status; }
    const CodableConcept &type() const { return m_type; }
    void setType(CodableConcept type) { m_type = std::move(type); }
    const Reference &beneficiary() const { return m_beneficiary; }
    void setBeneficiary(Reference beneficiary) { m_beneficiary = std::move(beneficiary); }
    const Period &period() const { return m_period; }
    void setPeriod(Period period) { m_period = std::move(period); }
    // The one payer, not a list.
    const Reference &payor() const { return m_payor; }
    void setPayor(Reference payor) { m_payor = std::move(payor); }

private:
    QVector<Identifier> m_identifier;
    // Coverages made from an insurance card never set a status; they are in force.
    Status m_status = Active;
    CodableConcept m_type;
    Reference m_beneficiary;
    Period m_period;
    Reference m_payor;
};

} // namespace domain

Q_DECLARE_METATYPE(domain::Coverage)
