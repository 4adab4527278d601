// Any bytes as the cloud account's sign-in answer, read in process by the
// reader the request uses, as a success and as a failure or as the whole
// answer the input spells, and the token record read from an accepted answer
// as the sign-in reads it. Never a crash or a leak; a failure says why and
// carries the status, and a token read keeps the answer it came from.
#include "answerinput.h"
#include "../support/fuzzsupport.h"
#include "fuzzreach.h"

#include <VumoUILib/util/structure/json/object/vumocloudoauth2token.h>
#include <VumoUILib/webservice/request/getvumocloudoauth2token.h>

#include <cstdint>
#include <optional>

using fuzzsupport::check;
using webservice::request::GetVumoCloudOAuth2Token;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialize(argc, argv);
    // A whole answer goes once through the reader; a body once for each
    // status.
    fuzzreach::expectPerInput(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const readerfuzz::Received &received : readerfuzz::answers(data, size, {200, 401}, "application/json")) {
        fuzzreach::reached();
        const auto reading = GetVumoCloudOAuth2Token::readAnswer(received);
        if (!reading.ok) {
            check(!reading.error.message.isEmpty() && reading.error.httpCode == received.status,
                  "a failure says why and keeps the status");
            continue;
        }
        const std::optional<vumocloud::Oauth2Token> token =
            structure::json::object::VumoCloudOAuth2Token::parse(reading.value.object);
        check(!token || token->jsonObject == reading.value.object, "the token keeps its answer");
    }
    return 0;
}
