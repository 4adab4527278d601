#include "servercredentials.h"

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>
#include <vumo/installdefaults.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QProcess>
#include <QSslCertificateExtension>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ServerCredentialsTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        files = {env->path("conf/vumo-service.key"), env->path("conf/vumo-service.crt"), env->path("conf/vumo-service-ca.crt")};
    }
    // The real openssl tool judges the chain, as a TLS client would.
    QString opensslVerify(const QStringList &extra)
    {
        QProcess p;
        p.start("openssl", QStringList{"verify", "-CAfile", files.authority} + extra + QStringList{env->path("leaf.pem")});
        p.waitForFinished(30000);
        return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    }
    // An identity as the service stores it, made by the openssl tool: an
    // authority with the extended key usage given (none when empty), and a
    // leaf it signed, valid for `leafDays` (negative: expired already).
    struct Stored
    {
        QByteArray key;
        QByteArray chain; // the leaf, then the authority
        QByteArray authority;
    };
    Stored storedIdentity(const char *usage, const char *leafDays = "20");

    ServerCredentials::Files files;
};

unsigned modeOf(const QString &path)
{
    struct stat st {};
    return stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(ServerCredentialsTest, CreatesAChainThatOpensslVerifiesForTheAlias)
{
    ServerCredentials credentials(files);
    ASSERT_FALSE(credentials.getKey().isNull());
    ASSERT_FALSE(credentials.getCert().isNull());
    ASSERT_FALSE(credentials.getCaCert().isNull());
    EXPECT_EQ(credentials.getCert().subjectInfo(QSslCertificate::CommonName), QStringList{"local.vumo.orlaxe.ch"});
    const auto names = credentials.getCert().subjectAlternativeNames();
    EXPECT_TRUE(names.values(QSsl::DnsEntry).contains("local.vumo.orlaxe.ch"));
    EXPECT_TRUE(names.values(QSsl::DnsEntry).contains("localhost"));
    EXPECT_TRUE(names.values(QSsl::IpAddressEntry).contains("127.0.0.1"));
    EXPECT_EQ(credentials.getCert().issuerInfo(QSslCertificate::CommonName),
              credentials.getCaCert().subjectInfo(QSslCertificate::CommonName));

    // The key is its owner's alone; the certificates are public.
    EXPECT_EQ(modeOf(files.key), 0600u);
    EXPECT_EQ(modeOf(files.authority), 0644u);

    env->writeFile("leaf.pem", credentials.getCert().toPem());
    EXPECT_EQ(opensslVerify({"-verify_hostname", "local.vumo.orlaxe.ch"}), env->path("leaf.pem") + ": OK");
    EXPECT_EQ(opensslVerify({"-verify_ip", "127.0.0.1"}), env->path("leaf.pem") + ": OK");
    EXPECT_NE(opensslVerify({"-verify_hostname", "evil.example"}), env->path("leaf.pem") + ": OK");
}

// Runs the openssl tool in the test's folder; its exit code and what it said.
static std::pair<int, QString> openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start("openssl", args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed()};
}

ServerCredentialsTest::Stored ServerCredentialsTest::storedIdentity(const char *usage, const char *leafDays)
{
    const QString dir = env->path();
    auto run = [&](const QStringList &args) {
        const auto result = openssl(dir, args);
        EXPECT_EQ(result.first, 0) << args.join(' ').toStdString() << "\n" << result.second.toStdString();
        return result.first == 0;
    };
    QStringList authority{"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "old-ca.key", "-days", "30",
                          "-subj", "/O=Orlaxe/CN=Vumo local service authority",
                          "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0",
                          "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                          "-addext", "nameConstraints=critical,permitted;DNS:local.vumo.orlaxe.ch,permitted;DNS:localhost,"
                                     "permitted;IP:127.0.0.1/255.255.255.255",
                          "-out", "old-ca.pem"};
    if (*usage)
        authority << "-addext" << QString("extendedKeyUsage=") + usage;
    env->writeFile("old.ext", "subjectAltName=DNS:local.vumo.orlaxe.ch,DNS:localhost,IP:127.0.0.1\n"
                              "basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n");
    if (!run(authority) || !run({"genrsa", "-traditional", "-out", "old.key", "2048"})
        || !run({"req", "-new", "-key", "old.key", "-subj", "/O=Orlaxe/CN=local.vumo.orlaxe.ch", "-out", "old.csr"})
        || !run({"x509", "-req", "-in", "old.csr", "-CA", "old-ca.pem", "-CAkey", "old-ca.key", "-set_serial", "7",
                 "-days", leafDays, "-extfile", "old.ext", "-out", "old.pem"}))
        return {};
    const QByteArray ca = contents(env->path("old-ca.pem"));
    return {contents(env->path("old.key")), contents(env->path("old.pem")) + ca, ca};
}

TEST_F(ServerCredentialsTest, AuthorityVouchesOnlyForTheLocalNames)
{
    ServerCredentials credentials(files);
    ASSERT_FALSE(credentials.getCaCert().isNull());
    const QString dir = env->path();
    auto run = [&](const QStringList &args) { return openssl(dir, args); };

    EXPECT_EQ(run({"x509", "-in", files.authority, "-noout", "-ext", "nameConstraints"}).second,
              "X509v3 Name Constraints: critical\n"
              "    Permitted:\n"
              "      DNS:local.vumo.orlaxe.ch\n"
              "      DNS:localhost\n"
              "      IP:127.0.0.1/255.255.255.255\n"
              "      IP:0:0:0:0:0:0:0:1/FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF");

    // The service keeps no key of its authority. The same certificate,
    // extensions and all, signed again with a key the test holds stands in
    // for it, to sign leaves for other names.
    ASSERT_EQ(run({"genrsa", "-out", "ca.key", "2048"}).first, 0);
    auto resigned = run({"x509", "-in", files.authority, "-signkey", "ca.key", "-out", "ca.pem"});
    ASSERT_EQ(resigned.first, 0) << resigned.second.toStdString();
    ASSERT_EQ(run({"x509", "-in", "ca.pem", "-noout", "-ext", "nameConstraints"}).second,
              run({"x509", "-in", files.authority, "-noout", "-ext", "nameConstraints"}).second);
    ASSERT_EQ(run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-subj", "/CN=leaf", "-out", "leaf.csr"}).first, 0);

    // Each leaf is judged for a purpose, as a TLS client, a TLS server or an
    // e-mail reader judges it; the refusal names why.
    const char *outside = "permitted subtree violation";
    // The authority itself (depth 1) is unfit for the purpose.
    const char *notForThat = "error 26 at 1 depth lookup: unsuitable certificate purpose";
    const struct
    {
        const char *names;
        const char *usage;   // the leaf's extended key usage
        const char *purpose; // as openssl verify names it
        const char *refusal; // nullptr: verifies
    } cases[] = {
        {"DNS:local.vumo.orlaxe.ch,DNS:localhost,IP:127.0.0.1,IP:::1", "serverAuth", "sslserver", nullptr},
        {"DNS:www.example.com", "serverAuth", "sslserver", outside},
        {"IP:10.0.0.1", "serverAuth", "sslserver", outside},
        {"IP:::2", "serverAuth", "sslserver", outside},
        // One name outside spoils a leaf whose other names are inside.
        {"DNS:local.vumo.orlaxe.ch,DNS:localhost.example.com", "serverAuth", "sslserver", outside},
        // Names of kinds the constraints do not cover are of no use either:
        // the authority vouches for web servers only.
        {"email:ceo@bank.example", "emailProtection", "smimesign", notForThat},
        {"email:ceo@bank.example", "emailProtection", "smimeencrypt", notForThat},
        {"DNS:localhost", "clientAuth", "sslclient", notForThat},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.names) + " " + c.purpose);
        env->writeFile("leaf.ext", QByteArray("subjectAltName=") + c.names + "\nbasicConstraints=critical,CA:FALSE\n"
                                       + "extendedKeyUsage=" + c.usage + "\n");
        const auto signed_ = run({"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "2",
                                  "-days", "1", "-extfile", "leaf.ext", "-out", "leaf.pem"});
        ASSERT_EQ(signed_.first, 0) << signed_.second.toStdString();
        const auto verdict = run({"verify", "-CAfile", "ca.pem", "-purpose", c.purpose, "leaf.pem"});
        if (!c.refusal) {
            EXPECT_EQ(verdict, std::make_pair(0, QString("leaf.pem: OK")));
        } else {
            EXPECT_NE(verdict.first, 0);
            EXPECT_TRUE(verdict.second.contains(c.refusal)) << verdict.second.toStdString();
        }
    }
}

// The authority's limit to web servers, byte for byte as
// `openssl req -addext "extendedKeyUsage=serverAuth"` writes it: once, not
// critical, serverAuth alone.
TEST_F(ServerCredentialsTest, AuthorityIsForWebServersOnly)
{
    ServerCredentials credentials(files);
    const QByteArray der = credentials.getCaCert().toDer();
    ASSERT_FALSE(der.isEmpty());
    const QByteArray oid = QByteArray::fromHex("0603551d25"); // 2.5.29.37
    const QByteArray extension = QByteArray::fromHex("30130603551d25040c300a06082b06010505070301");
    EXPECT_EQ(der.count(oid), 1);
    EXPECT_TRUE(der.contains(extension)) << der.toHex().toStdString();
}

// An identity stored before, by its authority's extended key usage: kept
// when it is serverAuth alone, else renewed (a new authority, a new key and a
// leaf signed by the new authority).
TEST_F(ServerCredentialsTest, AnAuthorityNotLimitedToWebServersIsRenewed)
{
    const QString dir = env->path();
    auto run = [&](const QStringList &args) { return openssl(dir, args); };
    const struct
    {
        const char *usage; // of the stored authority; empty: none
        bool kept;
    } cases[] = {
        {"", false},
        {"serverAuth,clientAuth", false},
        {"serverAuth", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.usage);
        // The stored identity, made as the service made it, with the
        // authority's usage of the case.
        const Stored old = storedIdentity(c.usage);
        ASSERT_FALSE(old.key.isEmpty());
        const QByteArray oldAuthority = old.authority;
        const QByteArray oldLeaf = contents(env->path("old.pem"));
        env->writeFile("conf/vumo-service.key", old.key);
        env->writeFile("conf/vumo-service.crt", old.chain);
        env->writeFile("conf/vumo-service-ca.crt", oldAuthority);
        const QByteArray oldFingerprint = QSslCertificate(oldAuthority).digest(QCryptographicHash::Sha256);

        const ServerCredentials credentials(files);
        ASSERT_FALSE(credentials.getKey().isNull());
        const QSslCertificate stored(contents(env->path("conf/vumo-service-ca.crt")));
        EXPECT_EQ(stored, credentials.getCaCert());
        if (c.kept) {
            EXPECT_EQ(stored.digest(QCryptographicHash::Sha256), oldFingerprint);
            EXPECT_EQ(credentials.getCert(), QSslCertificate(oldLeaf));
            EXPECT_EQ(contents(env->path("conf/vumo-service.key")), contents(env->path("old.key")));
            continue;
        }
        EXPECT_NE(stored.digest(QCryptographicHash::Sha256), oldFingerprint);
        EXPECT_NE(contents(env->path("conf/vumo-service.key")), contents(env->path("old.key")));
        EXPECT_TRUE(stored.toDer().contains(QByteArray::fromHex("30130603551d25040c300a06082b06010505070301")));
        // The new leaf verifies against the new authority, not the old one.
        env->writeFile("leaf.pem", credentials.getCert().toPem());
        EXPECT_EQ(opensslVerify({"-purpose", "sslserver", "-verify_hostname", "local.vumo.orlaxe.ch"}),
                  env->path("leaf.pem") + ": OK");
        EXPECT_NE(run({"verify", "-CAfile", "old-ca.pem", "leaf.pem"}).first, 0);
        EXPECT_EQ(modeOf(files.key), 0600u);
        EXPECT_EQ(modeOf(files.authority), 0644u);
    }
}

TEST_F(ServerCredentialsTest, StoredIdentityIsReusedAndABrokenOneReplaced)
{
    const ServerCredentials first(files);
    // A key left readable by others is reused, but made its owner's alone.
    ASSERT_EQ(chmod(files.key.toLocal8Bit().constData(), 0644), 0);
    testsupport::LogCapture log;
    const ServerCredentials second(files);
    EXPECT_EQ(second.getCert(), first.getCert());
    EXPECT_EQ(second.getKey().toPem(), first.getKey().toPem());
    EXPECT_EQ(modeOf(files.key), 0600u);
    EXPECT_TRUE(log.contains(QtWarningMsg, "Server key was readable by others")) << log.dump().toStdString();

    // A key that does not belong to the certificate makes a new identity.
    const ServerCredentials other({env->path("other/k"), env->path("other/c"), env->path("other/a")});
    QFile::remove(files.key);
    QFile::copy(env->path("other/k"), files.key);
    const ServerCredentials third(files);
    EXPECT_FALSE(third.getKey().isNull());
    EXPECT_NE(third.getCert(), first.getCert());

    // Garbage in the certificate file likewise.
    env->writeFile("conf/vumo-service.crt", "not a certificate");
    const ServerCredentials fourth(files);
    EXPECT_FALSE(fourth.getCert().isNull());
}

TEST_F(ServerCredentialsTest, UnwritableLocationGivesANullKey)
{
    env->writeFile("blocker", "a file where a directory should be");
    const ServerCredentials credentials({env->path("blocker/k"), env->path("blocker/c"), env->path("blocker/a")});
    EXPECT_TRUE(credentials.getKey().isNull());
}

TEST_F(ServerCredentialsTest, PathsComeFromSettingsWithConfigurationDirectoryDefaults)
{
    QCoreApplication::setOrganizationName("Orlaxe");
    QCoreApplication::setApplicationName("Vumo-Service");
    env->setEnv("OX_SYSTEM_ROOT", env->path("root").toLocal8Bit());
    const QString conf = env->path("root") + "/Library/Application Support/Orlaxe/Vumo-Service/configuration";
    ServerCredentials::Files defaults = ServerCredentials::configuredFiles();
    EXPECT_EQ(defaults.key, conf + "/vumo-service.key");
    EXPECT_EQ(defaults.certificate, conf + "/vumo-service.crt");
    EXPECT_EQ(defaults.authority, conf + "/vumo-service-ca.crt");

    env->setEnv("OX_SETTINGS_INI_FILE", env->writeFile("s.ini", "[ch.orlaxe.vumo-service]\ntls.key=/x/k.pem\n").toLocal8Bit());
    EXPECT_EQ(ServerCredentials::configuredFiles().key, "/x/k.pem");
}

namespace {

struct Ownership
{
    unsigned mode = 0xffff;
    uid_t user = uid_t(-1);
    gid_t group = gid_t(-1);
    bool operator==(const Ownership &o) const { return mode == o.mode && user == o.user && group == o.group; }
};

std::ostream &operator<<(std::ostream &out, const Ownership &o)
{
    return out << std::oct << o.mode << std::dec << " " << o.user << ":" << o.group;
}

Ownership ownershipOf(const QString &path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {unsigned(st.st_mode & 07777), st.st_uid, st.st_gid};
}

// The group the root step gives the key to: one the test runs in, or, as
// root, one that is not root's own.
QString keyGroup()
{
    const group *entry = geteuid() == 0 ? getgrnam("nogroup") : nullptr;
    if (!entry)
        entry = getgrgid(getegid());
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

gid_t gidOf(const QString &name)
{
    const group *entry = getgrnam(name.toLocal8Bit().constData());
    return entry ? entry->gr_gid : gid_t(-1);
}

} // namespace

// Root's step keeps a usable identity and makes a new one for every other,
// in a folder of its own with the owners and modes the service and its
// clients need.
TEST_F(ServerCredentialsTest, RootStepMakesTheIdentityAndRenewsEveryUnusableOne)
{
    const QString dir = env->path("identity");
    const ServerCredentials::Files root = ServerCredentials::identityFiles(dir);
    const QString group = keyGroup();
    // Run as root, the key is the service's group's; otherwise no owner changes.
    const uid_t user = geteuid();
    const gid_t own = geteuid() == 0 ? 0 : getegid();
    const gid_t keyGid = geteuid() == 0 ? gidOf(group) : getegid();

    ASSERT_EQ(ServerCredentials::makeIdentity(dir, group), QString());
    EXPECT_EQ(ownershipOf(dir), (Ownership{0755, user, own}));
    EXPECT_EQ(ownershipOf(root.key), (Ownership{0640, user, keyGid}));
    EXPECT_EQ(ownershipOf(root.certificate), (Ownership{0644, user, own}));
    EXPECT_EQ(ownershipOf(root.authority), (Ownership{0644, user, own}));
    // Read by the service, the identity verifies for the alias against the
    // authority that clients trust.
    const ServerCredentials made(root, ServerCredentials::Mode::ReadOnly);
    ASSERT_FALSE(made.getKey().isNull());
    env->writeFile("leaf.pem", made.getCert().toPem());
    files.authority = root.authority;
    EXPECT_EQ(opensslVerify({"-purpose", "sslserver", "-verify_hostname", "local.vumo.orlaxe.ch"}), env->path("leaf.pem") + ": OK");
    EXPECT_EQ(QSslCertificate::fromPath(root.authority), QList<QSslCertificate>{made.getCaCert()});

    // A usable identity is kept; its modes are set right again.
    ASSERT_EQ(chmod(QFile::encodeName(root.key).constData(), 0644), 0);
    ASSERT_EQ(ServerCredentials::makeIdentity(dir, group), QString());
    EXPECT_EQ(contents(root.certificate), made.getCert().toPem() + made.getCaCert().toPem());
    EXPECT_EQ(ownershipOf(root.key), (Ownership{0640, user, keyGid}));

    const Stored expired = storedIdentity("serverAuth", "-1");
    const Stored broad = storedIdentity("serverAuth,clientAuth");
    const Stored good = storedIdentity("serverAuth");
    ASSERT_FALSE(expired.key.isEmpty() || broad.key.isEmpty() || good.key.isEmpty());
    const QString elsewhere = env->path("elsewhere.key");
    QByteArray linkedKey;
    const struct
    {
        const char *name;
        std::function<void()> spoil;
    } cases[] = {
        {"key missing", [&] { QFile::remove(root.key); }},
        {"authority missing", [&] { QFile::remove(root.authority); }},
        {"expired", [&] {
             env->writeFile("identity/vumo-service.key", expired.key);
             env->writeFile("identity/vumo-service.crt", expired.chain);
             env->writeFile("identity/vumo-service-ca.crt", expired.authority);
         }},
        {"unreadable", [&] { env->writeFile("identity/vumo-service.crt", "not a certificate"); }},
        {"foreign key", [&] { env->writeFile("identity/vumo-service.key", good.key); }},
        {"authority not for web servers only", [&] {
             env->writeFile("identity/vumo-service.key", broad.key);
             env->writeFile("identity/vumo-service.crt", broad.chain);
             env->writeFile("identity/vumo-service-ca.crt", broad.authority);
         }},
        {"another authority beside the chain", [&] { env->writeFile("identity/vumo-service-ca.crt", good.authority); }},
        // A link is not followed, not even to the right key, which stays as it is.
        {"key a link", [&] {
             linkedKey = contents(root.key);
             env->writeFile("elsewhere.key", linkedKey);
             QFile::remove(root.key);
             QFile::link(elsewhere, root.key);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ServerCredentials before(root, ServerCredentials::Mode::ReadOnly);
        ASSERT_FALSE(before.getKey().isNull());
        c.spoil();
        testsupport::LogCapture log;
        ASSERT_EQ(ServerCredentials::makeIdentity(dir, group), QString());
        EXPECT_TRUE(log.contains(QtInfoMsg, "Making a new server identity in " + dir)) << log.dump().toStdString();
        const ServerCredentials after(root, ServerCredentials::Mode::ReadOnly);
        ASSERT_FALSE(after.getKey().isNull());
        EXPECT_NE(after.getCaCert(), before.getCaCert());
        EXPECT_NE(after.getKey().toPem(), before.getKey().toPem());
        EXPECT_EQ(QSslCertificate::fromPath(root.authority), QList<QSslCertificate>{after.getCaCert()});
        EXPECT_EQ(ownershipOf(root.key), (Ownership{0640, user, keyGid}));
        EXPECT_EQ(ownershipOf(root.authority), (Ownership{0644, user, own}));
    }
    EXPECT_EQ(contents(elsewhere), linkedKey);
    // Nothing but the three files and the lock is left in the folder.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{".lock", "vumo-service-ca.crt", "vumo-service.crt", "vumo-service.key"}));
}

// Every user may open the folder, so a lock on it is no one's to trust: the
// step locks a file only its own user may open, and waits a bounded time
// for it.
TEST_F(ServerCredentialsTest, RootStepLocksAFileOfItsOwnForABoundedTime)
{
    const QString dir = env->path("identity");
    const ServerCredentials::Files root = ServerCredentials::identityFiles(dir);
    const QString group = keyGroup();
    const QString lockPath = dir + "/.lock";
    const gid_t own = geteuid() == 0 ? 0 : getegid();
    ASSERT_EQ(ServerCredentials::makeIdentity(dir, group), QString());
    EXPECT_EQ(ownershipOf(lockPath), (Ownership{0600, geteuid(), own}));

    // Another user's lock on the folder (a descriptor of its own) holds
    // nothing up; the step runs on a thread so that a step that waited for
    // it would show, and is let go then.
    {
        const int folder = open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        ASSERT_EQ(flock(folder, LOCK_EX), 0);
        QFile::remove(root.key);
        std::future<QString> step = std::async(std::launch::async, [&] {
            return ServerCredentials::makeIdentity(dir, group, std::chrono::seconds(60));
        });
        const bool done = step.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        close(folder);
        EXPECT_TRUE(done) << "the step waited for the lock on the folder";
        EXPECT_EQ(step.get(), QString());
        EXPECT_FALSE(ServerCredentials(root, ServerCredentials::Mode::ReadOnly).getKey().isNull());
    }

    // Held by another step, the lock file fails this one after its wait, and
    // the message names it; nothing is written.
    {
        const int lock = open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        QFile::remove(root.key);
        const QString said = ServerCredentials::makeIdentity(dir, group, std::chrono::milliseconds(200));
        EXPECT_TRUE(said.contains("lock " + lockPath + " for more than 0.2 s")) << said.toStdString();
        EXPECT_FALSE(QFileInfo::exists(root.key));
        close(lock);
        EXPECT_EQ(ServerCredentials::makeIdentity(dir, group, std::chrono::milliseconds(200)), QString());
        EXPECT_TRUE(QFileInfo::exists(root.key));
    }

    // A lock file that is a link is not followed.
    env->writeFile("elsewhere", "not the lock's");
    ASSERT_TRUE(QFile::remove(lockPath));
    ASSERT_TRUE(QFile::link(env->path("elsewhere"), lockPath));
    EXPECT_TRUE(ServerCredentials::makeIdentity(dir, group).contains("Cannot open the identity folder's lock file " + lockPath));
    EXPECT_EQ(contents(env->path("elsewhere")), "not the lock's");
    EXPECT_EQ(modeOf(env->path("elsewhere")), 0644u);
}

// The folder is readable by everyone whenever the step finds it the
// caller's, not only when the step made it: clients read the authority there.
TEST_F(ServerCredentialsTest, RootStepOpensTheFolderToReadersAgain)
{
    const QString dir = env->path("identity");
    const QString group = keyGroup();
    ASSERT_EQ(ServerCredentials::makeIdentity(dir, group), QString());
    const gid_t own = geteuid() == 0 ? 0 : getegid();
    for (const unsigned mode : {0700u, 0750u, 0711u, 0555u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(QFile::encodeName(dir).constData(), mode), 0);
        if (geteuid() == 0)
            ASSERT_EQ(chown(QFile::encodeName(dir).constData(), 0, gidOf(group)), 0);
        ASSERT_EQ(ServerCredentials::makeIdentity(dir, group), QString());
        EXPECT_EQ(ownershipOf(dir), (Ownership{0755, geteuid(), own}));
    }
}

// A folder that someone else could change (or a link to one) is refused,
// and nothing is written there.
TEST_F(ServerCredentialsTest, RootStepRefusesAFolderOthersMayChange)
{
    const QString group = keyGroup();
    QDir().mkpath(env->path("target"));
    ASSERT_TRUE(QFile::link(env->path("target"), env->path("link")));
    for (const char *name : {"open", "groups"})
        QDir().mkpath(env->path(name));
    ASSERT_EQ(chmod(QFile::encodeName(env->path("open")).constData(), 0757), 0);
    ASSERT_EQ(chmod(QFile::encodeName(env->path("groups")).constData(), 0775), 0);
    env->writeFile("file", "a file where the folder belongs");
    const struct
    {
        QString directory;
        QString refusal;
    } cases[] = {
        {env->path("link"), "is a link"},
        {env->path("link") + "/", "is a link"},
        {env->path("open"), "may be written by its group or by others"},
        {env->path("groups"), "may be written by its group or by others"},
        {env->path("file"), "is not a folder"},
        {"identity", "must be an absolute path"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.directory.toStdString());
        const QString said = ServerCredentials::makeIdentity(c.directory, group);
        EXPECT_TRUE(said.contains(c.refusal)) << said.toStdString();
    }
    if (geteuid() == 0) {
        // Root refuses a folder of another user's, and a key group that is not there.
        QDir().mkpath(env->path("foreign"));
        ASSERT_EQ(chown(QFile::encodeName(env->path("foreign")).constData(), 65534, 65534), 0);
        EXPECT_TRUE(ServerCredentials::makeIdentity(env->path("foreign"), group).contains("belongs to user 65534"));
        EXPECT_TRUE(ServerCredentials::makeIdentity(env->path("new"), "no-such-group-here").contains("does not exist"));
        EXPECT_FALSE(QFileInfo::exists(env->path("new")));
        EXPECT_TRUE(QDir(env->path("foreign")).isEmpty());
    }
    for (const char *name : {"target", "open", "groups"})
        EXPECT_TRUE(QDir(env->path(name)).isEmpty()) << name;
    EXPECT_EQ(contents(env->path("file")), "a file where the folder belongs");
}

// The service only reads root's identity: one it cannot use leaves it
// without a key and says where, and nothing is made in its place.
TEST_F(ServerCredentialsTest, ReadOnlyIdentityIsNeverMade)
{
    const QString dir = env->path("identity");
    const ServerCredentials::Files root = ServerCredentials::identityFiles(dir);
    ASSERT_EQ(ServerCredentials::makeIdentity(dir, keyGroup()), QString());
    const QByteArray key = contents(root.key);
    EXPECT_EQ(ServerCredentials(root, ServerCredentials::Mode::ReadOnly).getKey().toPem(),
              QSslKey(key, QSsl::Rsa, QSsl::Pem).toPem());

    const struct
    {
        const char *name;
        std::function<void()> spoil;
        const char *reason;
    } cases[] = {
        {"missing key", [&] { QFile::remove(root.key); }, "cannot read " },
        {"garbage", [&] { env->writeFile("identity/vumo-service.key", "not a key"); }, "the identity is unreadable"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QByteArray keyBefore = contents(root.key);
        const QByteArray certificate = contents(root.certificate);
        testsupport::LogCapture log;
        const ServerCredentials credentials(root, ServerCredentials::Mode::ReadOnly);
        EXPECT_TRUE(credentials.getKey().isNull());
        EXPECT_TRUE(log.contains(QtCriticalMsg, "Cannot use the server identity in " + dir + ": " + c.reason))
            << log.dump().toStdString();
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
        EXPECT_EQ(contents(root.key), keyBefore);
        EXPECT_EQ(contents(root.certificate), certificate);
    }
}

TEST_F(ServerCredentialsTest, ServicesFolderFromTheEnvironmentOrTheInstalledDefault)
{
    env->unsetEnv("VUMO_IDENTITY_DIR");
    EXPECT_EQ(ServerCredentials::identityDirectory(), vumo::installdefaults::identityDirectory);
    env->setEnv("VUMO_IDENTITY_DIR", "/x/identity");
    EXPECT_EQ(ServerCredentials::identityDirectory(), "/x/identity");
    EXPECT_EQ(ServerCredentials::identityFiles("/x/identity").authority, "/x/identity/vumo-service-ca.crt");
}
