// Any bytes as the answers of the vendor's web service, read in process by
// the readers the requests use: registration codes, the device registration,
// the configuration, the issued certificate (read and created) and the
// organisations, each as a success, as "not found" and as a failure, or as
// the whole answer the input spells. Never a crash or a leak; a failure
// always says why and the device key never shows in it.
#include "answerinput.h"
#include "../support/fuzzsupport.h"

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

template<typename Reading>
void checkReading(const Reading &reading)
{
    check(reading.ok || !reading.error.isEmpty(), "a failure says why");
    check(!reading.error.contains(deviceKey), "the device key stays masked");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const readerfuzz::Received &received : readerfuzz::answers(data, size, {200, 404, 500}, "application/json")) {
        checkReading(GetRegistrationCodes::readAnswer(received));
        checkReading(RegisterDevice::readAnswer(received));
        checkReading(GetConfiguration::readAnswer(received, deviceKey));
        checkReading(CreateCertificate::readAnswer(received, deviceKey));
        checkReading(GetOrganizations::readAnswer(received));
        const GetCertificate::Reading certificate = GetCertificate::readAnswer(received, deviceKey);
        check(certificate.outcome != GetCertificate::Reading::NotFound || received.failed(),
              "only a failed reply is no certificate");
    }
    return 0;
}
