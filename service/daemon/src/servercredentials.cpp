#include "servercredentials.h"

#include <orlaxe/system/applicationpaths.h>
#include <orlaxe/system/servicehost.h>
#include <orlaxe/system/settings.h>
#include <vumo/installdefaults.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// What keeps a stored identity from being used.
enum class Problem {
    None,
    Unreadable,
    Expired,
    ForeignKey,
    AuthorityTooBroad,
};

struct Judged
{
    Problem problem = Problem::Unreadable;
    QSslKey key;
    QSslCertificate certificate;
    QSslCertificate authority;
};

Judged judge(const QByteArray &keyPem, const QByteArray &chainPem)
{
    Judged result;
    const QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    const QList<QSslCertificate> chain = QSslCertificate::fromData(chainPem, QSsl::Pem);
    if (key.isNull() || chain.size() < 2 || chain.at(0).isNull())
        result.problem = Problem::Unreadable;
    else if (chain.at(0).expiryDate() <= QDateTime::currentDateTimeUtc())
        result.problem = Problem::Expired;
    else if (!keyMatches(keyPem, chain.at(0).toPem()))
        result.problem = Problem::ForeignKey;
    else if (!authorityServesOnlyServers(chain.at(1)))
        result.problem = Problem::AuthorityTooBroad;
    else
        result = {Problem::None, key, chain.at(0), chain.at(1)};
    return result;
}

QString describe(Problem problem)
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::Unreadable:
        return QStringLiteral("the identity is unreadable");
    case Problem::Expired:
        return QStringLiteral("the server certificate has expired");
    case Problem::ForeignKey:
        return QStringLiteral("the key does not belong to the certificate");
    case Problem::AuthorityTooBroad:
        return QStringLiteral("the authority may vouch for more than web servers");
    }
    return QString();
}

// A new identity, in PEM: a new authority that signs a new server
// certificate, and is then forgotten with its key.
struct Made
{
    QByteArray key;
    QByteArray chain;     // the server certificate, then the authority's
    QByteArray authority;
};

std::optional<Made> makeNew()
{
    const QString alias = orlaxe::system::serviceHostAlias();

    PKeyPtr authorityKey = generateKey();
    PKeyPtr serverKey = generateKey();
    if (!authorityKey || !serverKey)
        return std::nullopt;

    X509Ptr authority = newCertificate(authorityKey.get(), QStringLiteral("Vumo local service authority"), authorityDays);
    if (!authority)
        return std::nullopt;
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
        return std::nullopt;

    X509Ptr server = newCertificate(serverKey.get(), alias, serverDays);
    if (!server)
        return std::nullopt;
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    const QByteArray altNames = QStringLiteral("DNS:%1,DNS:localhost,IP:127.0.0.1").arg(alias).toLatin1();
    if (!addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(server.get(), authority.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment")
        || !addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(server.get(), authority.get(), NID_subject_alt_name, altNames.constData())
        || !addExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid")
        || X509_sign(server.get(), authorityKey.get(), EVP_sha256()) <= 0)
        return std::nullopt;

    Made made{toPem(serverKey.get()), toPem(server.get()), toPem(authority.get())};
    if (made.key.isEmpty() || made.chain.isEmpty() || made.authority.isEmpty())
        return std::nullopt;
    made.chain += made.authority;
    return made;
}

// Root's identity folder is worked on through descriptors only: a name in it
// is opened relative to the folder and never followed when it is a link.

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Keeps errno: a failed open's reason is read after the descriptor is set.
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            const int error = errno;
            ::close(m_fd);
            errno = error;
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

constexpr mode_t keyMode = 0640;
constexpr mode_t publicMode = 0644;
constexpr qint64 largestIdentityFile = 1024 * 1024;
const char keyName[] = "vumo-service.key";
const char chainName[] = "vumo-service.crt";
const char authorityName[] = "vumo-service-ca.crt";
// Root's alone to open, so no other user can hold it: the folder itself,
// which every user may open, is never locked.
const char lockName[] = ".lock";
constexpr mode_t lockMode = 0600;
constexpr int lockPollMilliseconds = 100;

// Opens (and when missing makes) the identity folder: the caller's, closed
// to group and others, not a link. Empty when it is fit, else why not.
QString openIdentityFolder(const QString &directory, Descriptor *folder)
{
    if (!QDir::isAbsolutePath(directory))
        return QStringLiteral("The identity folder must be an absolute path: %1").arg(directory);
    // Without a trailing slash, which would follow a link.
    const QByteArray path = QFile::encodeName(QDir::cleanPath(directory));
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    bool made = false;
    folder->reset(::open(path.constData(), flags));
    if (!folder->isOpen() && errno == ENOENT) {
        // Closed to others until it is known to be the caller's.
        if (::mkdir(path.constData(), 0700) == 0)
            made = true;
        else if (errno != EEXIST)
            return QStringLiteral("Cannot make the identity folder %1: %2").arg(directory, systemError(errno));
        folder->reset(::open(path.constData(), flags));
    }
    if (!folder->isOpen()) {
        const int error = errno;
        struct stat status {};
        if ((error == ELOOP || error == ENOTDIR) && ::lstat(path.constData(), &status) == 0 && S_ISLNK(status.st_mode))
            return QStringLiteral("The identity folder %1 is a link; it must be a folder of its own.").arg(directory);
        if (error == ENOTDIR)
            return QStringLiteral("The identity folder %1 is not a folder.").arg(directory);
        return QStringLiteral("Cannot open the identity folder %1: %2").arg(directory, systemError(error));
    }
    struct stat status {};
    if (::fstat(folder->get(), &status) != 0)
        return QStringLiteral("Cannot read the identity folder %1: %2").arg(directory, systemError(errno));
    if (status.st_uid != ::geteuid()) {
        return QStringLiteral("The identity folder %1 belongs to user %2, not to user %3; nothing was written.")
            .arg(directory)
            .arg(status.st_uid)
            .arg(::geteuid());
    }
    if (!made && (status.st_mode & (S_IWGRP | S_IWOTH))) {
        return QStringLiteral("The identity folder %1 may be written by its group or by others; nothing was written.")
            .arg(directory);
    }
    // Everyone reads the authority there: a folder left closed (0700) or of
    // another group is set right, not only a new one.
    const bool ownersRight = ::geteuid() != 0 || (status.st_uid == 0 && status.st_gid == 0);
    if ((!ownersRight && ::fchown(folder->get(), 0, 0) != 0)
        || ((status.st_mode & 07777) != 0755 && ::fchmod(folder->get(), 0755) != 0))
        return QStringLiteral("Cannot set up the identity folder %1: %2").arg(directory, systemError(errno));
    return QString();
}

// Takes the folder's lock file, waiting at most `wait` for another step that
// holds it. Empty when it is held, else why not.
QString lockIdentityFolder(int folder, const QString &directory, std::chrono::milliseconds wait, Descriptor *lock)
{
    const QString path = QDir(directory).absoluteFilePath(QString::fromLatin1(lockName));
    lock->reset(::openat(folder, lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, lockMode));
    if (!lock->isOpen())
        return QStringLiteral("Cannot open the identity folder's lock file %1: %2").arg(path, systemError(errno));
    struct stat status {};
    if (::fstat(lock->get(), &status) != 0)
        return QStringLiteral("Cannot read the identity folder's lock file %1: %2").arg(path, systemError(errno));
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("The identity folder's lock file %1 is not a file.").arg(path);
    const bool ownersRight = ::geteuid() != 0 || (status.st_uid == 0 && status.st_gid == 0);
    if ((!ownersRight && ::fchown(lock->get(), 0, 0) != 0)
        || ((status.st_mode & 07777) != lockMode && ::fchmod(lock->get(), lockMode) != 0))
        return QStringLiteral("Cannot set up the identity folder's lock file %1: %2").arg(path, systemError(errno));

    const QDeadlineTimer deadline(wait);
    while (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return QStringLiteral("Cannot lock %1: %2").arg(path, systemError(errno));
        if (deadline.hasExpired()) {
            return QStringLiteral("Another step has held the identity folder's lock %1 for more than %2 s; "
                                  "nothing was written.")
                .arg(path, QString::number(double(wait.count()) / 1000.0));
        }
        QThread::msleep(std::min<qint64>(lockPollMilliseconds, std::max<qint64>(1, deadline.remainingTime())));
    }
    return QString();
}

// One file of the folder, as it stands: a regular file, not a link.
struct Stored
{
    Descriptor fd;
    QByteArray content;
    bool readable = false;
};

Stored readAt(int folder, const char *name)
{
    Stored stored;
    stored.fd.reset(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!stored.fd.isOpen() || ::fstat(stored.fd.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size > largestIdentityFile)
        return stored;
    QFile file;
    if (!file.open(stored.fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return stored;
    stored.content = file.read(largestIdentityFile);
    stored.readable = file.error() == QFileDevice::NoError;
    return stored;
}

// The owner and mode a file of the folder should have; a group of -1 leaves
// the group (run without root's rights).
bool setAccess(int fd, mode_t mode, gid_t group)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return false;
    if (group != gid_t(-1) && (status.st_uid != 0 || status.st_gid != group) && ::fchown(fd, 0, group) != 0)
        return false;
    return (status.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0;
}

// Written to a new file beside it, then renamed over it: a reader sees the
// old file or the new one, never a part.
QString writeAt(int folder, const char *name, const QByteArray &content, mode_t mode, gid_t group)
{
    const QByteArray temporary =
        QByteArray(".") + name + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    Descriptor fd(::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isOpen())
        return QStringLiteral("Cannot write %1: %2").arg(QString::fromLatin1(name), systemError(errno));
    bool written = setAccess(fd.get(), mode, group);
    for (qint64 done = 0; written && done < content.size();) {
        const ssize_t n = ::write(fd.get(), content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n;
    }
    const bool stored = written && ::fsync(fd.get()) == 0 && ::renameat(folder, temporary.constData(), folder, name) == 0;
    const int error = errno;
    fd.reset();
    if (stored)
        return QString();
    ::unlinkat(folder, temporary.constData(), 0);
    return QStringLiteral("Cannot write %1: %2").arg(QString::fromLatin1(name), systemError(error));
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
    return {path("tls.key", keyName), path("tls.certificate", chainName), path("tls.authority", authorityName)};
}

ServerCredentials::Files ServerCredentials::identityFiles(const QString &directory)
{
    const QDir dir(directory);
    return {dir.absoluteFilePath(QString::fromLatin1(keyName)), dir.absoluteFilePath(QString::fromLatin1(chainName)),
            dir.absoluteFilePath(QString::fromLatin1(authorityName))};
}

QString ServerCredentials::identityDirectory()
{
    const QString directory = qEnvironmentVariable("VUMO_IDENTITY_DIR");
    return directory.isEmpty() ? QString::fromUtf8(vumo::installdefaults::identityDirectory) : directory;
}

ServerCredentials::ServerCredentials()
    : ServerCredentials(configuredFiles())
{
}

ServerCredentials::ServerCredentials(const Files &files, Mode mode)
{
    if (load(files, mode) || mode == Mode::ReadOnly)
        return;
    if (!create(files) || !load(files, mode)) {
        m_key = QSslKey();
        qCWarning(serverCredentialsLogging).noquote() << "Cannot create the server identity in" << QFileInfo(files.key).absolutePath();
    }
}

bool ServerCredentials::load(const Files &files, Mode mode)
{
    if (mode == Mode::ReadOnly) {
        QString problem;
        QByteArray content[2];
        const QString paths[2] = {files.key, files.certificate};
        for (int i = 0; i < 2 && problem.isEmpty(); ++i) {
            QFile file(paths[i]);
            if (!file.open(QIODevice::ReadOnly))
                problem = QStringLiteral("cannot read %1: %2").arg(paths[i], file.errorString());
            else
                content[i] = file.readAll();
        }
        Judged judged;
        if (problem.isEmpty()) {
            judged = judge(content[0], content[1]);
            problem = describe(judged.problem);
        }
        if (!problem.isEmpty()) {
            qCCritical(serverCredentialsLogging).noquote()
                << QStringLiteral("Cannot use the server identity in %1: %2. Root makes it there "
                                  "(ch.orlaxe.vumo.j4.launchd --make-identity, the unit's start-up step).")
                       .arg(QFileInfo(files.key).absolutePath(), problem);
            return false;
        }
        m_key = judged.key;
        m_cert = judged.certificate;
        m_caCert = judged.authority;
        return true;
    }

    if (!QFileInfo::exists(files.key) || !QFileInfo::exists(files.certificate))
        return false;
    tightenKey(files.key);
    const Judged judged = judge(readFile(files.key), readFile(files.certificate));
    switch (judged.problem) {
    case Problem::None:
        m_key = judged.key;
        m_cert = judged.certificate;
        m_caCert = judged.authority;
        return true;
    case Problem::Unreadable:
        qCWarning(serverCredentialsLogging).noquote() << "Server identity is unreadable, making a new one:" << files.certificate;
        break;
    case Problem::Expired:
        qCInfo(serverCredentialsLogging) << "Server certificate has expired, making a new one.";
        break;
    case Problem::ForeignKey:
        qCWarning(serverCredentialsLogging) << "Server key does not belong to its certificate, making a new identity.";
        break;
    case Problem::AuthorityTooBroad:
        qCInfo(serverCredentialsLogging) << "The local authority may vouch for more than web servers, making a new identity.";
        break;
    }
    return false;
}

bool ServerCredentials::create(const Files &files)
{
    qCInfo(serverCredentialsLogging).noquote() << "Creating the server identity in" << QFileInfo(files.key).absolutePath();
    const std::optional<Made> made = makeNew();
    if (!made)
        return false;
    const auto publicBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return writeFile(files.key, made->key, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && writeFile(files.certificate, made->chain, publicBits)
        && writeFile(files.authority, made->authority, publicBits);
}

QString ServerCredentials::makeIdentity(const QString &directory, const QString &keyGroup, std::chrono::milliseconds lockWait)
{
    // Run as root, the key is the service's group's to read; otherwise (tests)
    // no owner is changed.
    gid_t group = gid_t(-1);
    if (::geteuid() == 0) {
        const ::group *entry = ::getgrnam(keyGroup.toLocal8Bit().constData());
        if (!entry)
            return QStringLiteral("The group %1, which reads the service's key, does not exist; nothing was written.").arg(keyGroup);
        group = entry->gr_gid;
    }

    Descriptor folder;
    const QString refused = openIdentityFolder(directory, &folder);
    if (!refused.isEmpty())
        return refused;
    // One step at a time (the unit's and an administrator's).
    Descriptor lock;
    const QString locked = lockIdentityFolder(folder.get(), directory, lockWait, &lock);
    if (!locked.isEmpty())
        return locked;

    Stored key = readAt(folder.get(), keyName);
    Stored chain = readAt(folder.get(), chainName);
    Stored authority = readAt(folder.get(), authorityName);
    QString problem;
    if (!key.readable || !chain.readable || !authority.readable) {
        problem = QStringLiteral("the identity is missing or unreadable");
    } else {
        const Judged judged = judge(key.content, chain.content);
        problem = describe(judged.problem);
        if (problem.isEmpty() && QSslCertificate::fromData(authority.content, QSsl::Pem) != QList<QSslCertificate>{judged.authority})
            problem = QStringLiteral("the authority file does not hold the certificate's authority");
    }
    // The certificates are root's group's, the key the service's.
    const gid_t publicGroup = group == gid_t(-1) ? group : 0;
    if (problem.isEmpty()) {
        if (!setAccess(key.fd.get(), keyMode, group) || !setAccess(chain.fd.get(), publicMode, publicGroup)
            || !setAccess(authority.fd.get(), publicMode, publicGroup))
            return QStringLiteral("Cannot set the owners and modes of the identity in %1: %2").arg(directory, systemError(errno));
        qCDebug(serverCredentialsLogging).noquote() << "The server identity in" << directory << "is kept.";
        return QString();
    }

    qCInfo(serverCredentialsLogging).noquote() << QStringLiteral("Making a new server identity in %1: %2.").arg(directory, problem);
    const std::optional<Made> made = makeNew();
    if (!made)
        return QStringLiteral("Cannot make a new server identity.");
    // The authority last: what clients are told to trust comes with the rest.
    QString failed = writeAt(folder.get(), keyName, made->key, keyMode, group);
    if (failed.isEmpty())
        failed = writeAt(folder.get(), chainName, made->chain, publicMode, publicGroup);
    if (failed.isEmpty())
        failed = writeAt(folder.get(), authorityName, made->authority, publicMode, publicGroup);
    if (!failed.isEmpty())
        return QStringLiteral("%1 in %2").arg(failed, directory);
    if (::fsync(folder.get()) != 0)
        return QStringLiteral("Cannot store the identity in %1: %2").arg(directory, systemError(errno));
    qCInfo(serverCredentialsLogging).noquote() << "Made a new server identity in" << directory;
    return QString();
}
