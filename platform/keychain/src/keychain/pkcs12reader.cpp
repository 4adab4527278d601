/*
 * Turns PKCS#12 bytes and a password into the certificate, key, CA certificates, label and
 * public-key hash of an identity. The reader first settles which form of the password the MAC
 * accepts, then counts the key bags with it, and only then lets libcrypto parse the data, so that
 * a wrong password, a missing key and a second key each get their own status. Results are gathered
 * in a local object and copied out at the end, so a failure leaves the caller's identity as it
 * was. Owning pointers free the libcrypto objects on the early returns.
 */
#include "keychain/pkcs12reader_p.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace keychain {
namespace detail {

namespace {

// The free function is a template argument, so the deleter carries no state. It must take exactly
// one pointer, which is why the stacks below need wrappers of their own.
template <typename T, void (*Free)(T *)>
struct Freer
{
    void operator()(T *p) const { Free(p); }
};
using Pkcs12Ptr = std::unique_ptr<PKCS12, Freer<PKCS12, PKCS12_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// Frees the certificates together with the stack; sk_X509_free would release the stack alone and
// leak its elements.
void freeCertificates(STACK_OF(X509) *certificates)
{
    sk_X509_pop_free(certificates, X509_free);
}
using CertStackPtr = std::unique_ptr<STACK_OF(X509), Freer<STACK_OF(X509), freeCertificates>>;

void freeSafes(STACK_OF(PKCS7) *safes)
{
    sk_PKCS7_pop_free(safes, PKCS7_free);
}
using SafesPtr = std::unique_ptr<STACK_OF(PKCS7), Freer<STACK_OF(PKCS7), freeSafes>>;

void freeBags(STACK_OF(PKCS12_SAFEBAG) *bags)
{
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
using BagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), Freer<STACK_OF(PKCS12_SAFEBAG), freeBags>>;

// libcrypto keeps its errors per thread; Qt's TLS code reads the same queue.
struct ErrorQueueGuard
{
    // As the first local of readPkcs12 the guard is destroyed last, so it also clears errors
    // raised on the early returns.
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

Result failure(Status status, const char *text)
{
    return Result{status, QString::fromLatin1(text)};
}

// Private keys among the bags of the file: one identity per key. -1 when a
// bag cannot be decrypted.
int countKeyBags(const PKCS12 *p12, const char *password, int passwordLength)
{
    const SafesPtr safes(PKCS12_unpack_authsafes(p12));
    if (!safes)
        return -1;
    int keys = 0;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7 *safe = sk_PKCS7_value(safes.get(), i);
        BagsPtr bags;
        // A plain safe opens without the password, an encrypted one needs it. Safes of other types
        // are skipped, so keys inside them do not count.
        const int type = OBJ_obj2nid(safe->type);
        if (type == NID_pkcs7_data)
            bags.reset(PKCS12_unpack_p7data(safe));
        else if (type == NID_pkcs7_encrypted)
            bags.reset(PKCS12_unpack_p7encdata(safe, password, passwordLength));
        else
            continue;
        if (!bags)
            return -1;
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const int bagType = PKCS12_SAFEBAG_get_nid(sk_PKCS12_SAFEBAG_value(bags.get(), j));
            // Only the type of the bag is read. A shrouded key counts without being decrypted, so
            // its own encryption is first tested by PKCS12_parse.
            if (bagType == NID_keyBag || bagType == NID_pkcs8ShroudedKeyBag)
                ++keys;
        }
    }
    return keys;
}

QByteArray toDer(X509 *certificate)
{
    // Starting from null makes i2d_X509 allocate the buffer, which is why it is copied and then
    // released with OPENSSL_free.
    unsigned char *der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return QByteArray();
    QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return bytes;
}

QByteArray toPem(EVP_PKEY *key)
{
    const BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
        return QByteArray();
    char *data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes must be copied before the BIO is
    // freed on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(length));
}

QString firstCommonName(X509 *certificate)
{
    const X509_NAME *subject = X509_get_subject_name(certificate);
    // Searching from -1 includes entry 0. A subject without a common name gives a null label,
    // which readPkcs12 does not treat as a failure.
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return QString();
    unsigned char *text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0)
        return QString();
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(text), length);
    OPENSSL_free(text);
    return name;
}

} // namespace

Result readPkcs12(const QByteArray &data, const QByteArray &password, Identity *identity)
{
    const ErrorQueueGuard clearErrors;
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(data.constData());
    const Pkcs12Ptr p12(d2i_PKCS12(nullptr, &cursor, data.size()));
    if (!p12)
        return failure(Status::InvalidData, "the data is not in PKCS#12 format");

    // As libcrypto's own reader does: an empty password may stand for
    // either no password or the empty one, whichever the MAC was made with.
    const char *pass = password.constData();
    int passLength = password.size();
    if (password.isEmpty()) {
        // The two forms lead to different keys: PKCS#12 encodes "" as two zero bytes, while null
        // adds nothing. Without a MAC there is nothing to try them on, and null is taken.
        if (!PKCS12_mac_present(p12.get()) || PKCS12_verify_mac(p12.get(), nullptr, 0))
            pass = nullptr;
        else if (PKCS12_verify_mac(p12.get(), "", 0))
            pass = "";
        else
            return failure(Status::BadPassword, "MAC verification failed (wrong password?)");
        passLength = 0;
    } else if (PKCS12_mac_present(p12.get()) && !PKCS12_verify_mac(p12.get(), pass, passLength)) {
        return failure(Status::BadPassword, "MAC verification failed (wrong password?)");
    }

    // For a file without a MAC this is the first use of the password. The count has to come before
    // PKCS12_parse, which hands out a single key and would not reveal a second one.
    const int keys = countKeyBags(p12.get(), pass, passLength);
    if (keys < 0)
        return failure(Status::BadPassword, "the PKCS#12 data cannot be decrypted");
    if (keys == 0)
        return failure(Status::InvalidData, "the PKCS#12 data holds no private key");
    if (keys > 1)
        return failure(Status::MultipleIdentities, "the PKCS#12 data holds more than one private key");

    EVP_PKEY *rawKey = nullptr;
    X509 *rawCertificate = nullptr;
    // Must start as null: PKCS12_parse appends to a stack it is given and allocates one otherwise.
    STACK_OF(X509) *rawCas = nullptr;
    const int parsed = PKCS12_parse(p12.get(), pass, &rawKey, &rawCertificate, &rawCas);
    // Ownership is taken before the result is tested, so whatever was handed out is freed on each
    // return below.
    const KeyPtr key(rawKey);
    const CertPtr certificate(rawCertificate);
    const CertStackPtr cas(rawCas);
    if (!parsed)
        return failure(Status::InvalidData, "the PKCS#12 data cannot be read");
    if (!key || !certificate)
        return failure(Status::InvalidData, "the PKCS#12 data holds no certificate for its private key");

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!X509_pubkey_digest(certificate.get(), EVP_sha1(), digest, &digestLength))
        return failure(Status::InvalidData, "the certificate's public key cannot be read");

    Identity read;
    read.certificate = toDer(certificate.get());
    read.privateKey = toPem(key.get());
    if (read.certificate.isEmpty() || read.privateKey.isEmpty())
        return failure(Status::InvalidData, "the certificate or its key cannot be encoded");
    for (int i = 0; cas && i < sk_X509_num(cas.get()); ++i)
        read.caCertificates.append(toDer(sk_X509_value(cas.get(), i)));
    read.label = firstCommonName(certificate.get());
    read.publicKeyHash = QByteArray(reinterpret_cast<const char *>(digest), int(digestLength));

    // Copied field by field because the tag and the reference are not read from the file;
    // assigning the whole object would wipe what the caller has put there.
    identity->certificate = read.certificate;
    identity->privateKey = read.privateKey;
    identity->caCertificates = read.caCertificates;
    identity->label = read.label;
    identity->publicKeyHash = read.publicKeyHash;
    return Result::success();
}

} // namespace detail
} // namespace keychain
