// Any bytes as the answers of the SMIS registry to the name and the ZSR
// lookups, as a success and as a failure's body. Never a crash, a hang or a
// leak.
#include "support/fuzzsupport.h"

#include "fuzzreach.h"

#include <VumoUILib/smis/getname.h>
#include <VumoUILib/smis/getzsr.h>
#include <VumoUILib/smis/smislookup.h>

#include <QSettings>

#include <cstdint>

using namespace fuzzsupport;

namespace {

AnswerPeer *peer;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    initialize(argc, argv);
    peer = new AnswerPeer;
    fuzzreach::expectPerInput(4); // two lookups, twice
    QSettings().setValue(smis::urlKey(), peer->baseUrl() + QStringLiteral("/smis"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    for (const int status : {200, 500}) {
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new GetName(nullptr);
            request->findByZsr(QStringLiteral("A123456"));
            return request;
        }, "name lookup");
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new GetZsr(nullptr);
            request->findByGln(QStringLiteral("7601000000000"));
            return request;
        }, "ZSR lookup");
    }
    return 0;
}
