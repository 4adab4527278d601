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
// A test host of the vendor's web service; only named in the log of the
// system's proxies.
inline QString vendorTestHost() { return QStringLiteral("test.") + vendorHost(); }

// Coding systems of the requests that programs sharing the context place in
// its "actionRequests": this prefix, "#" and the request name.
inline QString actionRequestPrefix() { return QStringLiteral("http://") + vendorHost() + QStringLiteral("/action-request/"); }

// Coding system of the action of a dossier-creation consent.
inline QString consentActionSystem() { return QStringLiteral("http://") + vendorHost() + QStringLiteral("/myvaccines/actions"); }

// Host of the cloud account service.
inline QString cloudAccountHost() { return QStringLiteral("cloud.vumo.orlaxe.test"); }

// The vaccination-record service.
inline QString myvHost() { return QStringLiteral("www.myvaccines.test"); }

// Identifier systems of a patient's dossier and of an organisation at the
// vaccination-record service; the store, the dossier requests and the access
// request read and write the same identifiers.
inline QString myvPatientSystem() { return QStringLiteral("https://") + myvHost() + QStringLiteral("/myvaccines-fhir/fhir/Patient"); }
inline QString myvOrganizationSystem() { return QStringLiteral("https://") + myvHost() + QStringLiteral("/myvaccines-fhir/fhir/Organization"); }

// The vaccination-record service's name in the form of its web domain. It is
// also the service key: the enabled-services switch, the tray pages and the
// credentials of that service are filed under it.
inline QString myvServiceDomainName() { return QStringLiteral("myvaccines.test"); }
inline QString myvServiceKey() { return myvServiceDomainName(); }
// The service's name as the user reads it.
inline QString myvServiceDisplayName() { return QStringLiteral("MyVaccines"); }

// The vaccination-record service's certificate authorities (first issuer
// common name of its client certificates) and its test server: defaults of
// the user settings "myvaccines/productionCaName", "myvaccines/testCaName"
// and "myvaccines/testServerHost".
inline QString myvProductionCaName() { return QStringLiteral("Myvaccines Client CA"); }
inline QString myvTestCaName() { return QStringLiteral("Myvaccines Test Client CA"); }
inline QString myvTestServerHost() { return QStringLiteral("test.") + myvHost(); }

// Pass phrase of the private keys of credentials that hold none of their own:
// the default of the user setting "credentials/keyPassPhrase". Stored key
// files and the local service's copies are encrypted with it.
inline QString defaultKeyPassPhrase() { return QStringLiteral("kiwo"); }

// HIN and ADSwiss: the HIN OAuth2 server (default of "hinoauth2/url"), the
// ADSwiss API (default of "adswiss-ci/url") and the client the library is
// registered as there (defaults of "adswiss-ci/clientId" and
// "adswiss-ci/clientSecret").
inline QString hinOAuth2Host() { return QStringLiteral("oauth2.hin.test"); }
inline QString adswissHost() { return QStringLiteral("api.adswiss.test"); }
inline QString adswissClientId() { return QStringLiteral("ch.orlaxe.vumo"); }
inline QString adswissClientSecret() { return QStringLiteral("Kd7Wmzq2RvLbNe9XtPoG5cJsHy8AfU"); }

// The SMIS registry (default of "SMIS/url").
inline QString smisHost() { return QStringLiteral("www.smis.test"); }

// Pass phrase that protects a private key between the steps of unpacking an
// imported PKCS#12 file: the default of the user setting
// "credentials/importPassPhrase".
inline QString defaultImportPassPhrase() { return QStringLiteral("mupo"); }

// The vaccination-record service's own address, on the host of its
// identifier systems: the default of the user setting "myvaccines/url".
inline QString myvServiceUrl() { return QStringLiteral("https://") + myvHost(); }

// The maker's domain as the application's organisation domain: with the
// application name "VumoUI" it locates the user settings that the application
// and the library share.
inline QString organizationDomain() { return QStringLiteral("orlaxe.ch"); }

} // namespace buildconstants
} // namespace VumoUILib
