// Any bytes as the local service's answers, read in process by the readers
// the requests use: the context (read and polled, and taken by the context
// repository: matching items, card content and actions read as FHIR), the
// context list, the message event and the message synchronisation, the
// reader status (as the application reports it) and the MediWinCB
// configuration, each as a success and as a failure or as the whole answer
// the input spells. Never a crash or a leak; a failure says why.
#include "answerinput.h"
#include "../support/fuzzsupport.h"
#include "fuzzreach.h"

#include <VumoUILib/context/repository.h>
#include <VumoUILib/webservice/getmediwincbconfiguration.h>
#include <VumoUILib/webservice/getreaderstatus.h>
#include <VumoUILib/webservice/pollmessageevent.h>
#include <VumoUILib/webservice/request/getcontext.h>
#include <VumoUILib/webservice/request/getcontextevent.h>
#include <VumoUILib/webservice/request/getcontextlist.h>
#include <VumoUILib/webservice/synchronizemessages.h>
#include <VumoUILib/webserviceprovider.h>

#include <cstdint>

using fuzzsupport::check;
using namespace webservice::request;

namespace {

template<typename Reading>
void checkReading(const Reading &reading)
{
    fuzzreach::reached();
    check(reading.ok || !reading.error.isEmpty(), "a failure says why");
}

template<typename Reading>
void checkMessages(const Reading &reading)
{
    fuzzreach::reached();
    check(reading.ok || !reading.error.message.isEmpty(), "a failure says why");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialize(argc, argv);
    // A whole answer goes once through each of the 7 readers; a body once for
    // each status.
    fuzzreach::expectPerInput(7);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const readerfuzz::Received &received : readerfuzz::answers(data, size, {200, 500}, "application/json")) {
        checkReading(GetContext::readAnswer(received));
        const Reading<QJsonObject> context = GetContextEvent::readAnswer(received);
        checkReading(context);
        if (context.ok) {
            // Each context into a repository of its own, as a first answer.
            context::Repository repository;
            repository.onServiceContextChanged(context.value);
        }
        checkReading(GetContextList::readAnswer(received));
        checkMessages(PollMessageEvent::readAnswer(received));
        checkMessages(SynchronizeMessages::readAnswer(received));
        checkReading(GetMediWinCBConfiguration::readAnswer(received));
        const Reading<QJsonObject> readers = GetReaderStatus::readAnswer(received);
        checkReading(readers);
        if (readers.ok) {
            const WebServiceProvider::ReaderStatus status = WebServiceProvider::readReaders(readers.value);
            check(!status.status.isEmpty() && !status.statusMessage.isEmpty(), "the readers' status says something");
        }
    }
    return 0;
}
