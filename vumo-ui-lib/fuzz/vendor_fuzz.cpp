// Any bytes as the answers of the vendor's web service: registration codes,
// the device registration, the configuration, the issued certificate (read
// and created), each as a success, as "not found" and as a failure's body,
// over a loopback HTTPS peer (these requests make their own network manager
// and send their secrets only over HTTPS).
// The organisations request is left out: it loads the system's authorities
// for each request, seconds under the sanitizers; the answer rules it uses
// are those of the others. Never a crash, a hang or a leak.
#include "support/fuzzsupport.h"

#include "fuzzreach.h"

#include <VumoUILib/vumowebservice/createcertificate.h>
#include <VumoUILib/vumowebservice/getcertificate.h>
#include <VumoUILib/vumowebservice/getconfiguration.h>
#include <VumoUILib/vumowebservice/getregistrationcodes.h>
#include <VumoUILib/vumowebservice/registerdevice.h>
#include <VumoUILib/vumowebservice/vendorcall.h>

#include <QCoreApplication>
#include <QSettings>

#include <cstdint>

using namespace fuzzsupport;

namespace {

AnswerPeer *peer;

const QString gln = QStringLiteral("7601000000000");
const QString deviceKey = QStringLiteral("device-key");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    initialize(argc, argv);
    peer = new AnswerPeer(AnswerPeer::Transport::Https);
    fuzzreach::expectPerInput(15); // five requests, three times
    QSettings().setValue(vendor::baseUrlKey(), peer->baseUrl());
    // The issued certificate is asked for at the administrator's address.
    QSettings(QSettings::IniFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
              QCoreApplication::applicationName())
        .setValue(vendor::baseUrlKey(), peer->baseUrl());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    for (const int status : {200, 404, 500}) {
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new GetRegistrationCodes(gln, nullptr);
            request->send();
            return request;
        }, "registration codes");
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new RegisterDevice(nullptr, QStringLiteral("myvaccines"), gln, QStringLiteral("code"),
                                               deviceKey, QStringLiteral("device"), QStringLiteral("Linux"));
            request->send();
            return request;
        }, "device registration");
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new GetConfiguration(nullptr, gln, deviceKey);
            request->send();
            return request;
        }, "configuration");
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new GetCertificate(nullptr, gln, deviceKey);
            request->send();
            return request;
        }, "certificate");
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new CreateCertificate(nullptr, QStringLiteral("myvaccines"), gln, deviceKey,
                                                  QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----"));
            request->send();
            return request;
        }, "certificate creation");
    }
    return 0;
}
