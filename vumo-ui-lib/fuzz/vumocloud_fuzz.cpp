// Any bytes as the cloud account's sign-in answer, as a success and as a
// failure's body, and the token record read from an answer object as the
// sign-in reads it. Never a crash, a hang or a leak; a token read keeps the
// answer it came from.
#include "support/fuzzsupport.h"

#include "fuzzreach.h"

#include <VumoUILib/util/structure/json/object/vumocloudoauth2token.h>
#include <VumoUILib/webservice/request/getvumocloudoauth2token.h>

#include <QJsonObject>
#include <QNetworkAccessManager>

#include <cstdint>
#include <optional>

using namespace fuzzsupport;
using webservice::request::GetVumoCloudOAuth2Token;

namespace {

AnswerPeer *peer;

void readToken(const GetVumoCloudOAuth2Token::Success &success)
{
    const std::optional<vumocloud::Oauth2Token> token =
        structure::json::object::VumoCloudOAuth2Token::parse(success.object);
    check(!token || token->jsonObject == success.object, "the token keeps its answer");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    initialize(argc, argv);
    peer = new AnswerPeer;
    fuzzreach::expectPerInput(2); // the sign-in, twice
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    for (const int status : {200, 401}) {
        exchange(*peer, status, "application/json", body, [] {
            return GetVumoCloudOAuth2Token::createAndSend(
                *peer->manager(), peer->baseUrl(), {QStringLiteral("user"), QStringLiteral("secret")},
                [](const GetVumoCloudOAuth2Token::Error &) {}, readToken);
        }, "sign-in");
    }
    return 0;
}
