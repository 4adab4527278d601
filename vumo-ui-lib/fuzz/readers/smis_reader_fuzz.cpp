// Any bytes as the answers of the SMIS registry to the name and the ZSR
// lookups, read in process by the readers the requests use, as a success and
// as a failure or as the whole answer the input spells. Never a crash or a
// leak; a failure says why, and only an accepted answer gives entries.
#include "answerinput.h"
#include "../support/fuzzsupport.h"
#include "fuzzreach.h"

#include <VumoUILib/smis/getname.h>
#include <VumoUILib/smis/getzsr.h>

#include <cstdint>

using fuzzsupport::check;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialize(argc, argv);
    // A whole answer goes once through each of the 2 readers; a body once for
    // each status.
    fuzzreach::expectPerInput(2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const readerfuzz::Received &received : readerfuzz::answers(data, size, {200, 500}, "application/json")) {
        fuzzreach::reached();
        const auto names = GetName::readAnswer(received);
        fuzzreach::reached();
        const auto numbers = GetZsr::readAnswer(received);
        check(names.ok == numbers.ok, "the same rules accept both answers");
        check(names.ok || (!names.error.isEmpty() && names.value.isEmpty()), "a failure says why and gives nothing");
        check(numbers.ok || (!numbers.error.isEmpty() && numbers.value.isEmpty()),
              "a failure says why and gives nothing");
    }
    return 0;
}
