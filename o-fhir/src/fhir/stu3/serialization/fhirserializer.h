#pragma once

namespace fhir {
namespace stu3 {

class FhirSerializer
{
public:
    // The FHIR "_summary" modes (true, text, data, count, false). Every caller
    // outside the writers passes Full (4); the Questionnaire writer then
    // leaves out "item". Not named True/False: X11 headers define those.
    enum Summary : int {
        SummaryOnly = 0,
        Text = 1,
        Data = 2,
        Count = 3,
        Full = 4
    };
};

} // namespace stu3
} // namespace fhir
