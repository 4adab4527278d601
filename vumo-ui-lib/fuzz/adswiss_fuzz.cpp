// Any bytes as the answers of the HIN OAuth2 server (the access token) and
// of the ADSwiss API (the practitioner bundle, read as FHIR), each as a
// success and as a failure's body, from the peer's in-memory manager at an
// HTTPS address (the requests send their secrets to no other). Never a
// crash, a hang or a leak.
#include "support/fuzzsupport.h"

#include "fuzzreach.h"

#include <VumoUILib/hin/getadswissaccesstoken.h>
#include <VumoUILib/hin/getadswisspractitioner.h>

#include <QNetworkAccessManager>

#include <cstdint>

using namespace fuzzsupport;

namespace {

AnswerPeer *peer;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    initialize(argc, argv);
    peer = new AnswerPeer(AnswerPeer::Transport::Https);
    fuzzreach::expectPerInput(4); // two requests, twice
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    for (const int status : {200, 400}) {
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new GetADSwissAccessToken(peer->baseUrl(), QStringLiteral("code"), peer->manager(), nullptr);
            request->send();
            return request;
        }, "access token");
        exchange(*peer, status, "application/fhir+json;charset=UTF-8", body, [] {
            auto *request = new GetAdSwissPractitioner(QStringLiteral("adoe"), "token", peer->manager(), peer->baseUrl(), nullptr);
            request->send();
            return request;
        }, "practitioner");
    }
    return 0;
}
