#pragma once

// The cloud account's sign-in answer and the token record read from it. The
// record keeps the whole answer object, which is what the keychain stores; the
// other fields can always be read again from it.

#include <QByteArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaType>
#include <QString>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(ChOrlaxeJ4CommonStructureJsonObjectVumoCloudOAuth2TokenLogging)

namespace vumocloud {

struct Oauth2Token
{
    QJsonObject jsonObject;
    QString userName;
    QByteArray accessToken;
    QByteArray refreshToken;

    bool operator==(const Oauth2Token &other) const
    {
        return jsonObject == other.jsonObject && userName == other.userName && accessToken == other.accessToken
               && refreshToken == other.refreshToken;
    }
};

} // namespace vumocloud

Q_DECLARE_METATYPE(vumocloud::Oauth2Token)

namespace structure {
namespace json {
namespace object {

class VumoCloudOAuth2Token
{
public:
    // Nothing when "access_token" or "refresh_token" is no string, or
    // "loggedInUserInfo" no object with a string "username"; the first member
    // that fails is named in the log. Empty strings pass.
    static std::optional<vumocloud::Oauth2Token> parse(const QJsonObject &object);
};

} // namespace object
} // namespace json
} // namespace structure
