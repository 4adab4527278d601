// Any bytes as the local HIN client's answers, read in process by the
// readers the requests use: the identities (XML), the activation of an
// identity and the client's status, each as a success and as a failure, or
// as the whole answer the input spells. Never a crash or a leak; every
// identity read has its four fields, and a failure says why.
#include "answerinput.h"
#include "../support/fuzzsupport.h"
#include "fuzzreach.h"

#include <VumoUILib/hin/activatehinid.h>
#include <VumoUILib/hin/getlocalhinidentities.h>
#include <VumoUILib/webservice/gethinclientstatus.h>

#include <QVariantMap>

#include <cstdint>

using fuzzsupport::check;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialize(argc, argv);
    // A whole answer goes once through each of the 3 readers; a body once for
    // each status.
    fuzzreach::expectPerInput(3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const readerfuzz::Received &received : readerfuzz::answers(data, size, {200, 404, 500}, "application/xml")) {
        fuzzreach::reached();
        const auto identities = GetLocalHinIdentities::readAnswer(received);
        check(identities.ok || !identities.error.isEmpty(), "a failure says why");
        for (const QVariant &identity : identities.value) {
            const QVariantMap map = identity.toMap();
            check(map.size() == 4 && map.value(QStringLiteral("active")).type() == QVariant::Bool,
                  "an identity has name, comment, active and authenticated");
        }
        fuzzreach::reached();
        const hin::OutsideCall::Answer activation = ActivateHinId::readAnswer(received);
        check(activation.ok == identities.ok, "the same rules accept both answers");
        fuzzreach::reached();
        const auto status = GetHinClientStatus::readAnswer(received);
        check(status.ok == (!received.failed() && received.status == 200), "only a 200 answer is available");
    }
    return 0;
}
