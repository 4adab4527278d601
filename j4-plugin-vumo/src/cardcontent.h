#pragma once

#include <fhir/stu3/coverage.h>
#include <fhir/stu3/organization.h>
#include <fhir/stu3/patient.h>

// The FHIR resources of the insurance card in the reader.
struct CardContent
{
    domain::Patient patient;
    domain::Organization organization;
    domain::Coverage coverage;
};

// What the plug-in object tells about the card in the reader: whether one is
// inserted and what it holds. Implemented by the plug-in object.
class CardContentSource
{
public:
    virtual bool isCardInserted() const = 0;
    virtual CardContent currentCardContent() const = 0;

protected:
    ~CardContentSource() = default;
};
