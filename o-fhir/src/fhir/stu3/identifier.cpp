#include "fhir/stu3/identifier.h"

namespace domain {

bool operator==(const Identifier &left, const Identifier &right)
{
    return left.system() == right.system() && left.value() == right.value();
}

} // namespace domain
