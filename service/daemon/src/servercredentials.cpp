#include "servercredentials.h"

#include <orlaxe/system/applicationpaths.h>
#include <orlaxe/system/servicehost.h>
#include <orlaxe/system/settings.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(serverCredentialsLogging, "ch.orlaxe.vumo-service.servercredentials")

using orlaxe::system::ApplicationPaths;
using orlaxe::system::Scope;
using orlaxe::system::Settings;

namespace {

template <typename T, void (*F)(T *)>
struct Deleter { void operator()(T *p) const { F(p); } };
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

constexpr int keyBits = 2048;
constexpr long authorityDays = 3650;
constexpr long serverDays = 825;   // the longest that common TLS clients accept for a leaf

PKeyPtr generateKey()
{
    return PKeyPtr(EVP_RSA_gen(keyBits));
}

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

bool setRandomSerial(X509 *cert)
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    bytes[0] &= 0x7f; // positive
    BIGNUM *bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (!bn)
        return false;
    const bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
    BN_free(bn);
    return ok;
}

X509Ptr newCertificate(EVP_PKEY *subjectKey, const QString &commonName, long days)
{
    X509Ptr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get()))
        return nullptr;
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Orlaxe"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    if (X509_set_pubkey(cert.get(), subjectKey) != 1)
        return nullptr;
    return cert;
}

QByteArray toPem(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return QByteArray();
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

QByteArray toPem(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return QByteArray();
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

// Sets the process's file-creation mask for as long as it lives. Start-up
// runs on the main thread alone, before any plug-in starts a thread.
class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask) : m_saved(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_saved); }
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;

private:
    mode_t m_saved;
};

bool writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    {
        // A private file is private from its creation: the temporary file
        // is never open to others, not even empty.
        const bool isPrivate = !(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
        std::optional<UmaskScope> mask;
        if (isPrivate)
            mask.emplace(077);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    if (!file.setPermissions(permissions))
        return false;
    if (file.write(content) != content.size())
        return false;
    return file.commit();
}

// A key that others may read is made its owner's alone.
void tightenKey(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return;
    qCWarning(serverCredentialsLogging).noquote() << "Server key was readable by others; it is now its owner's alone:" << path;
    if (::chmod(name.constData(), S_IRUSR | S_IWUSR) != 0)
        qCWarning(serverCredentialsLogging).noquote() << "Cannot restrict the server key:" << path;
}

bool keyMatches(const QByteArray &keyPem, const QByteArray &certPem)
{
    BioPtr keyBio(BIO_new_mem_buf(keyPem.constData(), keyPem.size()));
    BioPtr certBio(BIO_new_mem_buf(certPem.constData(), certPem.size()));
    PKeyPtr key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
    X509Ptr cert(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr);
    return key && cert && X509_check_private_key(cert.get(), key.get()) == 1;
}

// The authority may vouch for web servers and nothing else: its extended key
// usage is exactly serverAuth, so no client, e-mail or code-signing identity
// it signs passes. One made before it carried that limit is renewed.
bool authorityServesOnlyServers(const QSslCertificate &authority)
{
    const QByteArray der = authority.toDer();
    const unsigned char *data = reinterpret_cast<const unsigned char *>(der.constData());
    X509Ptr cert(d2i_X509(nullptr, &data, der.size()));
    if (!cert)
        return false;
    // More than one such extension reads as none.
    auto *usage = static_cast<EXTENDED_KEY_USAGE *>(X509_get_ext_d2i(cert.get(), NID_ext_key_usage, nullptr, nullptr));
    const bool onlyServers =
        usage && sk_ASN1_OBJECT_num(usage) == 1 && OBJ_obj2nid(sk_ASN1_OBJECT_value(usage, 0)) == NID_server_auth;
    EXTENDED_KEY_USAGE_free(usage);
    return onlyServers;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

ServerCredentials::Files ServerCredentials::configuredFiles()
{
    const Settings settings(QCoreApplication::organizationName(), QCoreApplication::applicationName(),
                            Scope::ExecutableDirectory | Scope::SystemConfiguration | Scope::SystemSettings
                                | Scope::UserSettings);
    const QDir dir = ApplicationPaths::getApplicationPaths(QSettings::SystemScope, ApplicationPaths::ConfigurationLocation);
    auto path = [&](const char *key, const char *fallback) {
        const QString value = settings.value(QStringLiteral("ch.orlaxe.vumo-service/") + key).toString();
        return value.isEmpty() ? dir.absoluteFilePath(QString::fromLatin1(fallback)) : value;
    };
    return {path("tls.key", "vumo-service.key"), path("tls.certificate", "vumo-service.crt"),
            path("tls.authority", "vumo-service-ca.crt")};
}

ServerCredentials::ServerCredentials()
    : ServerCredentials(configuredFiles())
{
}

ServerCredentials::ServerCredentials(const Files &files)
{
    if (load(files))
        return;
    if (!create(files) || !load(files)) {
        m_key = QSslKey();
        qCWarning(serverCredentialsLogging).noquote() << "Cannot create the server identity in" << QFileInfo(files.key).absolutePath();
    }
}

bool ServerCredentials::load(const Files &files)
{
    if (!QFileInfo::exists(files.key) || !QFileInfo::exists(files.certificate))
        return false;
    tightenKey(files.key);
    const QSslKey key(readFile(files.key), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    const QList<QSslCertificate> chain = QSslCertificate::fromData(readFile(files.certificate), QSsl::Pem);
    if (key.isNull() || chain.size() < 2 || chain.at(0).isNull()) {
        qCWarning(serverCredentialsLogging).noquote() << "Server identity is unreadable, making a new one:" << files.certificate;
        return false;
    }
    if (chain.at(0).expiryDate() <= QDateTime::currentDateTimeUtc()) {
        qCInfo(serverCredentialsLogging) << "Server certificate has expired, making a new one.";
        return false;
    }
    if (!keyMatches(readFile(files.key), chain.at(0).toPem())) {
        qCWarning(serverCredentialsLogging) << "Server key does not belong to its certificate, making a new identity.";
        return false;
    }
    if (!authorityServesOnlyServers(chain.at(1))) {
        qCInfo(serverCredentialsLogging) << "The local authority may vouch for more than web servers, making a new identity.";
        return false;
    }
    m_key = key;
    m_cert = chain.at(0);
    m_caCert = chain.at(1);
    return true;
}

bool ServerCredentials::create(const Files &files)
{
    qCInfo(serverCredentialsLogging).noquote() << "Creating the server identity in" << QFileInfo(files.key).absolutePath();
    const QString alias = orlaxe::system::serviceHostAlias();

    PKeyPtr authorityKey = generateKey();
    PKeyPtr serverKey = generateKey();
    if (!authorityKey || !serverKey)
        return false;

    X509Ptr authority = newCertificate(authorityKey.get(), QStringLiteral("Vumo local service authority"), authorityDays);
    if (!authority)
        return false;
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    // Trusted machine-wide, the authority may vouch only for the names the
    // service is reached by: one planted or stolen cannot pass for any other
    // site, nor as a client, a signer of e-mail or of code.
    // scripts/install-ca.sh trusts it only with exactly these.
    const QByteArray nameConstraints =
        QStringLiteral("critical,permitted;DNS:%1,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255,"
                       "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")
            .arg(alias)
            .toLatin1();
    if (!addExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0")
        || !addExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign")
        || !addExtension(authority.get(), authority.get(), NID_name_constraints, nameConstraints.constData())
        || !addExtension(authority.get(), authority.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash")
        || X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) <= 0)
        return false;

    X509Ptr server = newCertificate(serverKey.get(), alias, serverDays);
    if (!server)
        return false;
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    const QByteArray altNames = QStringLiteral("DNS:%1,DNS:localhost,IP:127.0.0.1").arg(alias).toLatin1();
    if (!addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(server.get(), authority.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment")
        || !addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(server.get(), authority.get(), NID_subject_alt_name, altNames.constData())
        || !addExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid")
        || X509_sign(server.get(), authorityKey.get(), EVP_sha256()) <= 0)
        return false;

    const QByteArray authorityPem = toPem(authority.get());
    const QByteArray chainPem = toPem(server.get()) + authorityPem;
    const QByteArray keyPem = toPem(serverKey.get());
    if (authorityPem.isEmpty() || keyPem.isEmpty())
        return false;

    const auto publicBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return writeFile(files.key, keyPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && writeFile(files.certificate, chainPem, publicBits)
        && writeFile(files.authority, authorityPem, publicBits);
}
