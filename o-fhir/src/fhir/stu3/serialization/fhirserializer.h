#pragma once

namespace fhir {
namespace stu3 {

class FhirSerializer
{
public:
    // The FHIR "_summary" modes. Every caller outside the writers passes False
    // (4), the full resource; the Questionnaire writer then leaves out "item".
    enum Summary : int {
        True = 0,
        Text = 1,
        Data = 2,
        Count = 3,
        False = 4
    };
};

} // namespace stu3
} // namespace fhir
