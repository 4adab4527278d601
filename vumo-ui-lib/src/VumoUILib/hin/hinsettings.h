#pragma once

// The user settings of the HIN OAuth2 and ADSwiss requests. Nothing in the
// library writes them: their defaults apply unless a value is set by hand
// (tests set them to their fake peers).

#include <QByteArray>
#include <QString>

namespace hin {

// Base URL of the HIN OAuth2 server; also passed explicitly by the
// configuration repository and used for the authorization page.
inline QString oauth2UrlKey() { return QStringLiteral("hinoauth2/url"); }
// Base URL of the ADSwiss API and the library's client there.
inline QString adswissUrlKey() { return QStringLiteral("adswiss-ci/url"); }
inline QString adswissClientIdKey() { return QStringLiteral("adswiss-ci/clientId"); }
inline QString adswissClientSecretKey() { return QStringLiteral("adswiss-ci/clientSecret"); }

// Each reads its setting anew, else its default.
QString oauth2Url();
QString adswissUrl();
QByteArray adswissClientId();
QByteArray adswissClientSecret();

// The redirect URI the authorization code returns through
// (vumo://ui/adswiss/authCode), stored percent-encoded as the forms send it.
inline QByteArray adswissRedirectUri() { return QByteArrayLiteral("vumo%3A%2F%2Fui%2Fadswiss%2FauthCode"); }

} // namespace hin
