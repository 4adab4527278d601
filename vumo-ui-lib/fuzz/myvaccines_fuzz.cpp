// Any bytes as the answers of the vaccination-record service through the
// local service: the plug-in's status, the organisations, the dossier
// creation and the access request (an OperationOutcome when refused), each
// as a success and as a failure's body. Never a crash, a hang or a leak.
#include "support/fuzzsupport.h"

#include "fuzzreach.h"

#include <VumoUILib/webservice/createmyvdossier.h>
#include <VumoUILib/webservice/getmyvorganizations.h>
#include <VumoUILib/webservice/getmyvstatus.h>
#include <VumoUILib/webservice/requestmyvaccess.h>

#include <QNetworkAccessManager>
#include <QSettings>

#include <cstdint>

using namespace fuzzsupport;

namespace {

AnswerPeer *peer;

domain::Patient patient()
{
    domain::Patient patient;
    patient.setId(QStringLiteral("patient-1"));
    domain::HumanName name;
    name.setFamily(QStringLiteral("Muster"));
    patient.setName({name});
    return patient;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    initialize(argc, argv);
    peer = new AnswerPeer;
    fuzzreach::expectPerInput(12); // four requests, three times
    QSettings().setValue(myvaccinesUrlKey(), peer->baseUrl());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    for (const int status : {200, 403, 500}) {
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new GetMyvStatus(peer->baseUrl(), peer->manager(), nullptr);
            request->send();
            return request;
        }, "status");
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new GetMyvOrganizations(peer->baseUrl(), peer->manager(), nullptr);
            request->start();
            return request;
        }, "organisations");
        exchange(*peer, status, "application/fhir+json", body, [] {
            auto *request = new CreateMyvDossier(peer->baseUrl(), peer->manager(), patient(), nullptr);
            request->send();
            return request;
        }, "dossier creation");
        exchange(*peer, status, "application/fhir+json", body, [] {
            auto *request = new RequestMyvAccess(peer->baseUrl(), peer->manager(), QStringLiteral("context-1"), patient(),
                                                 domain::Practitioner(), nullptr);
            request->send();
            return request;
        }, "access request");
    }
    return 0;
}
