// Any bytes as the answers of the vendor's web service, read in process by
// the readers the requests use: registration codes, the device registration,
// the configuration, the issued certificate (read and created) and the
// organisations, each as a success, as "not found" and as a failure, or as
// the whole answer the input spells. Never a crash or a leak; a failure
// always says why, and where the request's address holds the device key,
// the key never shows in what it reports.
#include "answerinput.h"
#include "../support/fuzzsupport.h"
#include "fuzzreach.h"

#include <VumoUILib/vumowebservice/createcertificate.h>
#include <VumoUILib/vumowebservice/getcertificate.h>
#include <VumoUILib/vumowebservice/getconfiguration.h>
#include <VumoUILib/vumowebservice/getorganizations.h>
#include <VumoUILib/vumowebservice/getregistrationcodes.h>
#include <VumoUILib/vumowebservice/registerdevice.h>

#include <cstdint>

using fuzzsupport::check;

namespace {

const QString deviceKey = QStringLiteral("device-key-7f3a");
// As in those requests' addresses, so that the network layer's texts name it.
const QUrl keyUrl(QStringLiteral("https://vendor.example/api/client/gln/7601000000000/device/") + deviceKey
                  + QStringLiteral("/"));

template<typename Reading>
void checkReading(const Reading &reading)
{
    fuzzreach::reached();
    check(reading.ok || !reading.error.isEmpty(), "a failure says why");
}

template<typename Reading>
void checkMasked(const Reading &reading)
{
    checkReading(reading);
    check(!reading.error.contains(deviceKey), "the device key stays masked");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialize(argc, argv);
    // A whole answer goes once through each of the 6 readers; a body once for
    // each status.
    fuzzreach::expectPerInput(6);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const readerfuzz::Received &received : readerfuzz::answers(data, size, {200, 404, 500}, "application/json")) {
        checkReading(GetRegistrationCodes::readAnswer(received));
        checkReading(RegisterDevice::readAnswer(received));
        checkReading(GetOrganizations::readAnswer(received));
    }
    for (const readerfuzz::Received &received :
         readerfuzz::answers(data, size, {200, 404, 500}, "application/json", keyUrl)) {
        checkMasked(GetConfiguration::readAnswer(received, deviceKey));
        checkMasked(CreateCertificate::readAnswer(received, deviceKey));
        fuzzreach::reached();
        const GetCertificate::Reading certificate = GetCertificate::readAnswer(received, deviceKey);
        check(certificate.outcome != GetCertificate::Reading::NotFound || received.failed(),
              "only a failed reply is no certificate");
    }
    return 0;
}
