#pragma once

#include "keychain/keychain.h"

namespace keychain {
namespace detail {

// Opens PKCS#12 data with its password and fills the certificate, the
// private key, the CA certificates, the label and the public-key hash of
// `identity`. Succeeds only for exactly one private key with its
// certificate.
Result readPkcs12(const QByteArray &data, const QByteArray &password, Identity *identity);

} // namespace detail
} // namespace keychain
