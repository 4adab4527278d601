#include "vumocloudoauth2token.h"

#include <VumoUILib/util/vumouilibconstants.h>

Q_LOGGING_CATEGORY(ChOrlaxeJ4CommonStructureJsonObjectVumoCloudOAuth2TokenLogging,
                   "ch.orlaxe.vumo.ui.lib.util.structure.json.object.vumocloudoauth2token")

namespace tokenKeys = constants::VumoUiLib::structure::json::object::vumocloudoauth2token;

namespace structure {
namespace json {
namespace object {

std::optional<vumocloud::Oauth2Token> VumoCloudOAuth2Token::parse(const QJsonObject &object)
{
    const auto refuse = [](const char *text) {
        qCWarning(ChOrlaxeJ4CommonStructureJsonObjectVumoCloudOAuth2TokenLogging).noquote() << text;
        return std::optional<vumocloud::Oauth2Token>();
    };

    const QJsonValue accessToken = object.value(tokenKeys::accessTokenKey());
    if (!accessToken.isString())
        return refuse("Vumo cloud token did not feature an access token.");
    const QJsonValue refreshToken = object.value(tokenKeys::refreshTokenKey());
    if (!refreshToken.isString())
        return refuse("Vumo cloud token did not feature a refresh token.");
    const QJsonValue userInfo = object.value(tokenKeys::loggedInUserInfoKey());
    if (!userInfo.isObject())
        return refuse("Vumo cloud token did not feature a logged in user info object.");
    const QJsonValue userName = userInfo.toObject().value(tokenKeys::loggedInUserInfoUserNameKey());
    if (!userName.isString())
        return refuse("Vumo cloud token did not feature a logged in user username.");

    vumocloud::Oauth2Token token;
    token.jsonObject = object;
    token.userName = userName.toString();
    token.accessToken = accessToken.toString().toUtf8();
    token.refreshToken = refreshToken.toString().toUtf8();
    return token;
}

} // namespace object
} // namespace json
} // namespace structure
