// Any bytes as the answers of the vaccination-record service through the
// local service, read in process by the readers the requests use: the
// plug-in's status, the organisations, the dossier creation and the access
// request (an OperationOutcome when refused), each as a success and as a
// failure or as the whole answer the input spells. Never a crash or a leak;
// a failure says why.
#include "answerinput.h"
#include "../support/fuzzsupport.h"
#include "fuzzreach.h"

#include <VumoUILib/webservice/createmyvdossier.h>
#include <VumoUILib/webservice/getmyvorganizations.h>
#include <VumoUILib/webservice/getmyvstatus.h>
#include <VumoUILib/webservice/requestmyvaccess.h>

#include <cstdint>

using fuzzsupport::check;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialize(argc, argv);
    // A whole answer goes once through each of the 4 readers; a body once for
    // each status.
    fuzzreach::expectPerInput(4);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const readerfuzz::Received &received : readerfuzz::answers(data, size, {200, 403, 500}, "application/json")) {
        fuzzreach::reached();
        const auto status = GetMyvStatus::readAnswer(received);
        check(status.ok || !status.error.isEmpty(), "a failure says why");
        fuzzreach::reached();
        const auto organisations = GetMyvOrganizations::readAnswer(received);
        check(organisations.ok || !organisations.error.isEmpty(), "a failure says why");
        fuzzreach::reached();
        const auto dossier = CreateMyvDossier::readAnswer(received);
        check(dossier.ok || !dossier.error.isEmpty(), "a failure says why");
        fuzzreach::reached();
        const auto access = RequestMyvAccess::readAnswer(received);
        check(access.ok || !access.error.message.isEmpty(), "a failure says why");
        check(access.ok || received.lost || access.error.httpCode == received.status, "a failure keeps the status");
    }
    return 0;
}
