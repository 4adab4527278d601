// Any bytes as the answers of the HIN OAuth2 server (the access token) and
// of the ADSwiss API (the practitioner bundle, read as FHIR), read in process
// by the readers the requests use, each as a success and as a failure, or as
// the whole answer the input spells. Never a crash or a leak; a failure says
// why, and a token read keeps the answer it came from.
#include "answerinput.h"
#include "../support/fuzzsupport.h"
#include "fuzzreach.h"

#include <VumoUILib/hin/getadswissaccesstoken.h>
#include <VumoUILib/hin/getadswisspractitioner.h>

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
    for (const readerfuzz::Received &received : readerfuzz::answers(data, size, {200, 400}, "application/json")) {
        fuzzreach::reached();
        const auto token = GetADSwissAccessToken::readAnswer(received);
        check(token.ok || !token.error.isEmpty(), "a failure says why");
        check(!token.ok || token.value.token == token.value.data.value(QStringLiteral("access_token")).toString(),
              "the token comes from its answer");
    }
    for (const readerfuzz::Received &received :
         readerfuzz::answers(data, size, {200, 400}, "application/fhir+json;charset=UTF-8")) {
        fuzzreach::reached();
        const auto practitioner = GetAdSwissPractitioner::readAnswer(received);
        check(practitioner.ok || !practitioner.error.isEmpty(), "a failure says why");
    }
    return 0;
}
