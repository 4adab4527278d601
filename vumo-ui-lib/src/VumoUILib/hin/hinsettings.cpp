#include "hinsettings.h"

#include <VumoUILib/buildconstants.h>

#include <QSettings>

namespace hin {

using namespace VumoUILib;

QString oauth2Url()
{
    return QSettings().value(oauth2UrlKey(), QStringLiteral("https://") + buildconstants::hinOAuth2Host()).toString();
}

QString adswissUrl()
{
    return QSettings().value(adswissUrlKey(), QStringLiteral("https://") + buildconstants::adswissHost()).toString();
}

QByteArray adswissClientId()
{
    return QSettings().value(adswissClientIdKey(), buildconstants::adswissClientId()).toByteArray();
}

QByteArray adswissClientSecret()
{
    return QSettings().value(adswissClientSecretKey(), buildconstants::adswissClientSecret()).toByteArray();
}

} // namespace hin
