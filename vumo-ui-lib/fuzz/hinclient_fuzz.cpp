// Any bytes as the local HIN client's answers: the list of identities (XML)
// read by itself and as the body of the request's answer, the same bytes as
// a failure's body, and the client's status answer. Never a crash, a hang or
// a leak; every identity read has its four fields.
#include "support/fuzzsupport.h"

#include "fuzzreach.h"

#include <VumoUILib/hin/activatehinid.h>
#include <VumoUILib/hin/getlocalhinidentities.h>
#include <VumoUILib/webservice/gethinclientstatus.h>

#include <QNetworkAccessManager>
#include <QVariantMap>

#include <cstdint>

using namespace fuzzsupport;

namespace {

AnswerPeer *peer;

void checkIdentities(const QVariantList &identities)
{
    for (const QVariant &identity : identities) {
        const QVariantMap map = identity.toMap();
        check(map.size() == 4 && map.value(QStringLiteral("active")).type() == QVariant::Bool,
              "an identity has name, comment, active and authenticated");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    initialize(argc, argv);
    peer = new AnswerPeer;
    fuzzreach::expectPerInput(4); // identities twice, activation, client status
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    checkIdentities(GetLocalHinIdentities::parseResponse(body));

    for (const int status : {200, 500}) {
        exchange(*peer, status, "application/xml", body, [] {
            auto *request = new GetLocalHinIdentities(peer->baseUrl(), peer->manager(), nullptr);
            QObject::connect(request, &GetLocalHinIdentities::done, checkIdentities);
            request->send();
            return request;
        }, "identities");
    }
    exchange(*peer, 200, "application/xml", body, [] {
        auto *request = new ActivateHinId(peer->baseUrl(), QStringLiteral("adoe"), peer->manager(), nullptr);
        request->send();
        return request;
    }, "identity activation");
    exchange(*peer, 404, "text/html", body, [] {
        auto *request = new GetHinClientStatus(peer->port(), peer->manager(), nullptr);
        request->send();
        return request;
    }, "client status");
    return 0;
}
