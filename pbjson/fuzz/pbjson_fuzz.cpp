// Any text into the JSON reader: never a crash. Messages of the device
// schemas that it accepts write back to JSON that reads to an equal message.
#include "fuzzreach.h"

#include <pbjson/pbjson.h>

#include "crm.pb.h"
#include "qv-vumo.pb.h"
#include "vumo_services.pb.h"
#include "xmlrpc.pb.h"

#include <google/protobuf/util/message_differencer.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Reads text into a fresh message of the prototype's type. Bad Base64
// throws by design; that is the reader's answer, not a fault.
std::unique_ptr<google::protobuf::Message> read(const google::protobuf::Message &prototype, const std::string &text,
                                                int &rc)
{
    std::unique_ptr<google::protobuf::Message> msg(prototype.New());
    std::string err;
    try {
        rc = pbjson::json2pb(text, msg.get(), err);
    } catch (const std::runtime_error &) {
        rc = 1;
    }
    return msg;
}

void roundTrip(const google::protobuf::Message &prototype, const std::string &text)
{
    int rc = 0;
    auto msg = read(prototype, text, rc);
    std::string json;
    pbjson::pb2json(msg.get(), json);
    if (rc != 0)
        return;
    int again = 0;
    auto copy = read(prototype, json, again);
    if (again != 0 || !google::protobuf::util::MessageDifferencer::Equals(*msg, *copy))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    fuzzreach::reached();
    roundTrip(CrmEvent::default_instance(), text);
    roundTrip(CardList::default_instance(), text);
    roundTrip(vumo::Object::default_instance(), text);
    roundTrip(vumo::services::TokenListResponse::default_instance(), text);
    roundTrip(vumo::services::TokenSignRequest::default_instance(), text);

    // Recursive schema with doubles: only no crash, since doubles keep six digits.
    int rc = 0;
    auto call = read(xmlrpc::methodCall::default_instance(), text, rc);
    std::string json;
    pbjson::pb2json(call.get(), json);
    return 0;
}
