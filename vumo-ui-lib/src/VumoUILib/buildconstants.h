#pragma once

// Fixed values the library is built with. Tests read them from here and
// never repeat them. The hosts are fictitious ones of our own: every base URL
// that is really reached is a user setting, so nothing here is ever called.

#include <QString>

namespace VumoUILib {
namespace buildconstants {

// The vendor's host: the action-request prefix, the consent action system and
// the default of "vumowebservice/url".
inline QString vendorHost() { return QStringLiteral("www.orlaxe.test"); }
inline QString vendorWebServiceUrl() { return QStringLiteral("https://") + vendorHost(); }

// Host of the cloud account service.
inline QString cloudAccountHost() { return QStringLiteral("cloud.vumo.orlaxe.test"); }

// The vaccination-record service.
inline QString myvHost() { return QStringLiteral("www.myvaccines.test"); }

// The vaccination-record service's certificate authorities (first issuer
// common name of its client certificates) and its test server: defaults of
// the user settings "myvaccines/productionCaName", "myvaccines/testCaName"
// and "myvaccines/testServerHost".
inline QString myvProductionCaName() { return QStringLiteral("Myvaccines Client CA"); }
inline QString myvTestCaName() { return QStringLiteral("Myvaccines Test Client CA"); }
inline QString myvTestServerHost() { return QStringLiteral("test.") + myvHost(); }

} // namespace buildconstants
} // namespace VumoUILib
