#pragma once

#include "fhir/stu3/codableconcept.h"

namespace domain {

// Spelled "prefered" throughout, JSON key included: peers expect it so.
class PatientCommunication
{
public:
    PatientCommunication() = default;

    const CodableConcept &language() const { return m_language; }
    void setLanguage(CodableConcept language) { m_language = std::move(language); }
    const bool &prefered() const { return m_prefered; }
    void setPrefered(bool prefered) { m_prefered = prefered; }

private:
    CodableConcept m_language;
    bool m_prefered = false;
};

} // namespace domain
