// The certificate store with the real openssl tool: the files it writes,
// names that cannot name a file, passwords (an empty one standing for the
// transient password) and the expiry date.
#include <VumoUILib/vumowebservice/certificateservice.h>

#include <keychaintest/identityfactory.h>
#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>

#include <functional>
#include <stdexcept>

#include <sys/stat.h>

using certificate::Certificate;
using certificate::CertificateService;

namespace {

const QString Service = QStringLiteral("S");
const QString Gln = QStringLiteral("7601000000001");
const QString KeyPassword = QStringLiteral("key-pass");

// Gives the permission bits of a file. The mask drops the file type, so a regular file of mode
// 0100600 gives 0600. If stat() fails the result is -1, which equals no mode, so a missing file
// fails a comparison instead of passing it.
int modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// Gives each test a temporary directory, two authorities and a client certificate signed by
// "issuer". add() writes to `directory` and entries() lists it; a test may point `directory`
// elsewhere before calling them.
class CertificateServiceTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        // The base comes first because env, used below, belongs to it.
        TempDirTest::SetUp();
        // Debug messages are switched on so that a captured log can hold them too.
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
        files.makeAuthority("root", "Root CA");
        files.makeAuthority("issuer", "Issuing CA");
        files.makeCertificate("client", "issuer", "/CN=Dr. Anna Muster", {"extendedKeyUsage=clientAuth"});
        directory = env->path("work");
        QDir().mkpath(directory);
    }

    QString text(const QString &name) const { return QString::fromUtf8(files.read(name)); }

    // Hands over the contents of the key, certificate and authority files, not their paths;
    // addCertificateFromFiles() is the variant that takes paths.
    Certificate add(const QStringList &authorities, const QString &safeBagPassword)
    {
        return service.addCertificate(Service, Gln, text("client.key"), text("client.crt"), authorities, KeyPassword,
                                      safeBagPassword, directory);
    }

    // Whether the tool opens the PKCS#12 file with the password.
    static bool toolOpens(const QString &path, const QString &password)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The password travels in the environment variable P, which "env:P" names to the tool, so
        // it does not appear among the process arguments.
        environment.insert("P", password);
        process.setProcessEnvironment(environment);
        process.start("openssl", {"pkcs12", "-in", path, "-noout", "-passin", "env:P"});
        // A tool that does not start, takes over 60 seconds, crashes or exits with another code
        // than 0 also counts as not opening the file. A false result therefore means most beside a
        // true one for the same file.
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QStringList entries() const { return QDir(directory).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name); }

    keychaintest::IdentityFactory files;
    CertificateService service;
    QString directory;
};

TEST_F(CertificateServiceTest, AddCertificateWritesItsFilesIntoTheDirectory)
{
    const QString issuer = text("issuer.crt");
    const QString root = text("root.crt");
    const Certificate written = add({issuer, root}, "bag-pass");

    EXPECT_EQ(QDir(directory).filePath("S-7601000000001.p12"), written.getSafeBagPath());
    EXPECT_EQ(KeyPassword, written.keyPassword());
    // The returned object carries the key password but not the password of the PKCS#12 file;
    // whoever opens that file has to supply it, as the calls below do.
    EXPECT_TRUE(written.safeBagPassword().isEmpty());
    // The sort is by character code, so "S" (83) comes before "c" (99) and caCerts.crt is last.
    EXPECT_EQ((QStringList{"S-7601000000001.crt", "S-7601000000001.key", "S-7601000000001.p12", "caCerts.crt"}),
              entries());

    EXPECT_EQ(files.read("client.key"), files.read(written.getKeyPath()));
    EXPECT_EQ(files.read("client.crt"), files.read(written.getCertificatePath()));
    // The authority texts are joined in the order given, with nothing put between them.
    EXPECT_EQ((issuer + root).toUtf8(), files.read(QDir(directory).filePath("caCerts.crt")));
    // Private key and PKCS#12 file are among these, so neither group nor others may have any
    // access.
    for (const QString &name : entries())
        EXPECT_EQ(0600, modeOf(QDir(directory).filePath(name))) << name.toStdString();
    // Nothing in the shared temporary directory.
    EXPECT_FALSE(QFile::exists(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath("caCerts.crt")));

    EXPECT_TRUE(toolOpens(written.getSafeBagPath(), "bag-pass"));
    EXPECT_FALSE(toolOpens(written.getSafeBagPath(), "wrong-pass"));
    EXPECT_TRUE(service.checkPassword(written, "bag-pass"));

    // A second enrolment replaces the files.
    add({root}, "other-pass");
    // With one authority instead of two, the file must hold that one alone: it is rewritten, not
    // appended to. The path in `written` stays usable because service, GLN and directory are the
    // same.
    EXPECT_EQ(root.toUtf8(), files.read(QDir(directory).filePath("caCerts.crt")));
    EXPECT_TRUE(toolOpens(written.getSafeBagPath(), "other-pass"));
}

// The tool refuses an empty CA file: without authority texts the key and
// certificate are packed alone.
TEST_F(CertificateServiceTest, WithoutAuthoritiesTheFileIsPackedAlone)
{
    // The second row has two entries that are both empty, so counting the entries is not enough to
    // tell that there is no authority text.
    for (const QStringList &authorities : {QStringList(), QStringList{QString(), QString()}}) {
        // Starting from an empty directory keeps the first round's files from satisfying the
        // second round.
        QDir(directory).removeRecursively();
        QDir().mkpath(directory);
        const Certificate written = add(authorities, "bag-pass");
        EXPECT_TRUE(files.read(QDir(directory).filePath("caCerts.crt")).isEmpty());
        EXPECT_TRUE(toolOpens(written.getSafeBagPath(), "bag-pass"));
    }
}

TEST_F(CertificateServiceTest, NamesThatCannotNameAFileThrowBeforeWriting)
{
    struct Names
    {
        QString service;
        QString gln;
    };
    // Each row spoils one of the two names and keeps the other good. The NUL is added as a QChar
    // because a C string literal would end at it.
    const QList<Names> rows{
        {"../x", Gln},
        {Service, "../x"},
        {Service, QString("76") + QChar(0) + "01"},
    };
    for (const Names &names : rows) {
        // Both ways in, by text and by file, have to refuse the same names.
        EXPECT_THROW(service.addCertificate(names.service, names.gln, text("client.key"), text("client.crt"), {},
                                            KeyPassword, "bag-pass", directory),
                     std::runtime_error);
        EXPECT_THROW(service.addCertificateFromFiles(names.service, names.gln, files.path("client.key"),
                                                     files.path("client.crt"), {}, KeyPassword, "bag-pass", directory),
                     std::runtime_error);
    }
    EXPECT_TRUE(entries().isEmpty());
    // "../x" as the service would lead out of the work directory to a name like
    // "x-7601000000001.p12" beside it, so the parent is searched as well.
    EXPECT_TRUE(QDir(env->path()).entryList({"x*"}).isEmpty());
}

TEST_F(CertificateServiceTest, AMissingDirectoryIsOnlyLogged)
{
    // The capture has to exist before the call whose messages it counts.
    const testsupport::LogCapture log;
    // Unlike the directory made in SetUp(), this one is not created.
    directory = env->path("missing");
    const Certificate written = add({text("root.crt")}, "bag-pass");
    // The call does not throw and still returns a Certificate. Its paths then name files that do
    // not exist, so a returned object is no proof of a written one.
    EXPECT_EQ(3, log.count("Unable to open file for write", "ch.orlaxe.vumo.vumoui.vumowebservice.certificateservice"));
    EXPECT_FALSE(QFile::exists(written.getKeyPath()));
    EXPECT_FALSE(QFile::exists(written.getSafeBagPath()));
}

TEST_F(CertificateServiceTest, FromFilesKeepsAnExistingKeyFile)
{
    const Certificate first = add({}, "bag-pass");
    // This certificate has a key of its own, but service and GLN are the same, so both imports aim
    // at the same key path. The first key has to survive there.
    files.makeCertificate("other", "issuer", "/CN=Other", {});
    service.addCertificateFromFiles(Service, Gln, files.path("other.key"), files.path("other.crt"),
                                    {files.path("issuer.crt")}, KeyPassword, "bag-pass", directory);
    EXPECT_EQ(files.read("client.key"), files.read(first.getKeyPath()));
}

// An empty password stands for the transient one, except when the expiry
// date is read.
TEST_F(CertificateServiceTest, EmptyPasswordsMeanTheTransientOne)
{
    const QString transient = certificate::transientPassword();
    ASSERT_EQ(131, transient.size());
    ASSERT_TRUE(transient.startsWith("$6$"));
    Certificate written = add({text("root.crt")}, transient);
    // Qt gives this date in UTC. QDateTime compares points in time, so the equality below would
    // hold in any zone; the separate check of timeSpec() is what demands local time.
    const QDateTime notAfter = QSslCertificate(files.read("client.crt"), QSsl::Pem).expiryDate();

    struct Check
    {
        const char *what;
        std::function<bool()> holds;
    };
    // The order matters, as the rows share one file. It stays under the transient password up to
    // "from empty to a password", is under "new-pass" for the next two checks, and returns to the
    // transient one with "back to empty". A row put in between has to fit the password of that
    // moment.
    const QList<Check> checks{
        {"empty checks the transient password", [&] { return service.checkPassword(written, QString()); }},
        {"the transient password opens the file", [&] { return toolOpens(written.getSafeBagPath(), transient); }},
        {"another password does not", [&] { return !service.checkPassword(written, "bag-pass"); }},
        {"two empty passwords change nothing", [&] { return service.changePassword(written, {}, {}); }},
        {"a wrong old password changes nothing", [&] { return !service.changePassword(written, "wrong-pass", "new-pass"); }},
        {"the expiry date with the transient password",
         [&] { return service.getExpireDate(written, transient) == notAfter.toLocalTime(); }},
        {"in local time", [&] { return service.getExpireDate(written, transient).timeSpec() == Qt::LocalTime; }},
        {"an empty password stays empty for the expiry", [&] { return !service.getExpireDate(written, {}).isValid(); }},
        {"from empty to a password", [&] { return service.changePassword(written, {}, "new-pass"); }},
        {"the new password opens it", [&] { return service.checkPassword(written, "new-pass"); }},
        {"the transient one no more", [&] { return !service.checkPassword(written, {}); }},
        {"back to empty", [&] { return service.changePassword(written, "new-pass", {}); }},
        {"the transient one again", [&] { return toolOpens(written.getSafeBagPath(), transient); }},
    };
    for (const Check &check : checks)
        EXPECT_TRUE(check.holds()) << check.what;

    // Unpacked with the transient password, the key under the key password.
    QFile::remove(written.getKeyPath());
    // With both files gone, what is read below can only come from the PKCS#12 file.
    QFile::remove(written.getCertificatePath());
    // No password is passed, so this depends on the last rows of the list having put the file back
    // under the transient one.
    service.unpackCertificate(written);
    EXPECT_EQ(QSslCertificate(files.read("client.crt"), QSsl::Pem),
              QSslCertificate(files.read(written.getCertificatePath()), QSsl::Pem));
    // This is the PEM label of an encrypted PKCS#8 key; a plain key has "PRIVATE KEY" without the
    // first word.
    EXPECT_TRUE(files.read(written.getKeyPath()).contains("ENCRYPTED PRIVATE KEY"));
}

TEST_F(CertificateServiceTest, LookupsInTheDataLocation)
{
    const QString dataLocation = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    // The lookup only forms the path: nothing has been written yet, and the name is already
    // complete.
    EXPECT_EQ(QDir(dataLocation).filePath("S-7601000000001.p12"), service.getCertificate(Service, Gln).getSafeBagPath());
    add({}, "bag-pass");
    EXPECT_FALSE(service.hasCertificate(Service, Gln)) << "the work directory is not the data location";
    // The directory must exist before add(), which would otherwise merely log that it cannot
    // write.
    QDir().mkpath(dataLocation);
    directory = dataLocation;
    add({}, "bag-pass");
    EXPECT_TRUE(service.hasCertificate(Service, Gln));

    // Another GLN, for which no file was written: the date is invalid and its text empty, with no
    // exception.
    const Certificate missing = service.getCertificate(Service, "7601000000002");
    EXPECT_FALSE(service.getExpireDate(missing, "bag-pass").isValid());
    EXPECT_TRUE(service.getExpiryDateString(missing, "bag-pass").isEmpty());
    EXPECT_FALSE(service.getExpiryDateString(service.getCertificate(Service, Gln), "bag-pass").isEmpty());
}

} // namespace
