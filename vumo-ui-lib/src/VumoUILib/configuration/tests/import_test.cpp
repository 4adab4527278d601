// Importing a PKCS#12 file into a profile, through a real store: the
// password probe and the unpacking run on the thread pool with the openssl
// tool, and every stage reaches the store as an action.
#include "configurationtestsupport.h"

#include <VumoUILib/buildconstants.h>

#include <keychaintest/identityfactory.h>
#include <testsupport/logcapture.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace configurationtest;
namespace constants = VumoUILib::buildconstants;

namespace {

// Self-signed certificates on one RSA key, packed by the openssl tool. The
// tool knows the GLN attributes only by names from its configuration.
class Pkcs12Files
{
public:
    // Runs once per instance, so all certificates from make() share key.pem and differ only in
    // their subject. The member dir exists before this body starts, which path() relies on.
    Pkcs12Files()
    {
        QFile config(path("req.cnf"));
        config.open(QIODevice::WriteOnly);
        // The oid_section gives both object identifiers a short name, which lets a subject such as
        // "/CN=Dr. Gln/glnAttribute=7601000000011" parse. The dn section can stay empty because
        // make() passes the subject on the command line.
        config.write("oid_section = oids\n[oids]\nglnAttribute = 2.51.1.3\nlegacyGln = 1.3.88\n"
                     "[req]\ndistinguished_name = dn\n[dn]\n");
        config.close();
        keychaintest::run("openssl", {"genrsa", "-out", path("key.pem"), "2048"});
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }

    // The name is the stem of both the .crt and the .p12 file, so calling this twice with one name
    // overwrites the first pair. The password reaches openssl through the environment variable
    // P12, and an empty one gives a file that opens without a password.
    QString make(const QString &name, const QString &subject, const QString &password, bool legacy = false)
    {
        keychaintest::run("openssl", {"req", "-x509", "-config", path("req.cnf"), "-key", path("key.pem"), "-subj",
                                      subject, "-days", "30", "-out", path(name + ".crt")});
        QStringList arguments{"pkcs12", "-export", "-in", path(name + ".crt"), "-inkey", path("key.pem"),
                              "-out", path(name + ".p12"), "-passout", "env:P12"};
        // With this switch openssl packs the file with its older algorithms, which current
        // releases keep apart from the default set.
        if (legacy)
            arguments << "-legacy";
        keychaintest::run("openssl", arguments, QByteArray(), {{"P12", password}});
        return path(name + ".p12");
    }

    // Needs no openssl run. The QFile is closed and flushed when it goes out of scope on return,
    // so the caller gets the path of a complete file.
    QString corrupt(const QString &name)
    {
        QFile file(path(name + ".p12"));
        file.open(QIODevice::WriteOnly);
        // The start of a DER sequence, then text.
        file.write(QByteArray::fromHex("30820b1f020103") + "junk that is no PKCS#12 file");
        return file.fileName();
    }

private:
    QTemporaryDir dir;
};

// Each test gets its own store, its own profile and a running timer. The timer ticks only while
// the event loop turns, which is how import() shows that the main thread was not blocked.
class ImportTest : public ConfigurationTest
{
protected:
    void SetUp() override
    {
        // The base class must come first: it sets up the temporary folder and the application
        // names from which the repository derives its data location.
        ConfigurationTest::SetUp();
        parts = std::make_unique<RealStore>();
        profileId = parts->repository.createProfile("Dr. Anna Muster");
        ticker.setInterval(10);
        // The lambda captures the fixture, and the connection ends with ticker, which is itself a
        // member of the fixture.
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start();
    }
    void TearDown() override
    {
        // The store goes while the temporary environment still stands, so nothing it does on
        // destruction can land outside it.
        parts.reset();
        ConfigurationTest::TearDown();
    }

    ActionRecorder &recorder() { return parts->recorder; }
    ConfigurationRepository &repository() { return parts->repository; }

    // Starts an import and waits for the probe's answer: the action it
    // dispatched (ask for a password, or import without one).
    Actions::Action probe(const QString &filePath)
    {
        // Cleared first, so that the action at index 0 is the probe's answer and not a leftover of
        // an earlier step.
        recorder().actions.clear();
        repository().startImportCredentials(profileId, Service, filePath);
        // The event loop has not run since the call, so an action recorded by now could only come
        // from work done inside the call itself.
        EXPECT_TRUE(recorder().actions.isEmpty()) << "the probe ran on the main thread";
        EXPECT_TRUE(eventually([this] { return !recorder().actions.isEmpty(); }));
        // After a timeout the list is empty; value(0) then returns a default action and the
        // caller's checks fail instead of an index running out of range.
        return recorder().actions.value(0);
    }

    // Imports with the password and waits until the dialog is told the
    // import finished; the main thread keeps running meanwhile.
    void import(const QString &filePath, const QString &password)
    {
        recorder().actions.clear();
        const int ticksBefore = ticks;
        repository().importCredentialsFromFile(profileId, Service, filePath, password);
        EXPECT_TRUE(recorder().actions.isEmpty()) << "the import ran on the main thread";
        // A failed ASSERT returns from this helper only, not from the calling test, and it
        // requires the helper to return void.
        ASSERT_TRUE(eventually([this] { return recorder().has(Actions::IMPORT_CREDENTIALS_FINISHED); }));
        EXPECT_GT(ticks, ticksBefore);
        // Comparing the whole list, not just looking for the action, also proves that the finish
        // is reported once and that no other action accompanies it.
        EXPECT_EQ(recorder().types(), QList<Actions::Type>{Actions::IMPORT_CREDENTIALS_FINISHED});
        const QVariantMap payload = recorder().last(Actions::IMPORT_CREDENTIALS_FINISHED).payload.toMap();
        EXPECT_EQ(payload.value("profileId").toString(), profileId);
        EXPECT_EQ(payload.value("service").toString(), Service);
        EXPECT_EQ(payload.value("filePath").toString(), filePath);
    }

    const QString Service = constants::myvServiceKey();
    Pkcs12Files files;
    // Held by pointer because the store may only be built after the base SetUp and must be gone
    // before the base TearDown.
    std::unique_ptr<RealStore> parts;
    QString profileId;
    QTimer ticker;
    int ticks = 0;
};

// All cases import into the same profile, so its credential list grows by one each round. The size
// of expected serves both as the file name ("0", "1" and so on) and as the count to check.
TEST_F(ImportTest, FilesWithAGlnBecomeFileCredentialsOfTheProfile)
{
    const struct
    {
        const char *what;
        QString subject;
        QString filePassword;
        bool legacy;
        QString gln;
    } cases[] = {
        {"GLN attribute", "/CN=Dr. Gln/glnAttribute=7601000000011", "file-secret", false, "7601000000011"},
        {"older GLN attribute", "/CN=Dr. Legacy/legacyGln=7601000000022", "file-secret", false, "7601000000022"},
        {"both: the GLN attribute wins", "/CN=Dr. Both/legacyGln=7601000000099/glnAttribute=7601000000033",
         "file-secret", false, "7601000000033"},
        {"legacy encryption", "/CN=Dr. Old/glnAttribute=7601000000044", "file-secret", true, "7601000000044"},
        {"no password", "/CN=Dr. Open/glnAttribute=7601000000055", "", false, "7601000000055"},
    };
    QStringList expected;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = files.make(QString::number(expected.size()), c.subject, c.filePassword, c.legacy);

        const Actions::Action answer = probe(file);
        const QVariantMap payload = answer.payload.toMap();
        EXPECT_EQ(payload.value("filePath").toString(), file);
        EXPECT_EQ(payload.value("profileId").toString(), profileId);
        // A file that opens without a password is not asked about: the probe answers with the
        // import action itself, whose payload carries a password entry that is present but empty.
        if (c.filePassword.isEmpty()) {
            ASSERT_EQ(answer.type, Actions::IMPORT_CREDENTIALS_FROM_FILE);
            EXPECT_TRUE(payload.contains("password"));
            EXPECT_TRUE(payload.value("password").toString().isEmpty());
            // The store imports on that answer by itself; a second import
            // here would race with it.
            ASSERT_TRUE(eventually([this] { return recorder().has(Actions::IMPORT_CREDENTIALS_FINISHED); }));
        } else {
            EXPECT_EQ(answer.type, Actions::IMPORT_CREDENTIALS_ASK_PASSWORD);
            import(file, c.filePassword);
        }
        expected << c.gln;
        const QList<Credential> credentials = repository().profileCredentials(profileId);
        ASSERT_EQ(credentials.size(), expected.size());
        const Credential &imported = credentials.last();
        EXPECT_EQ(imported.type(), Credential::File);
        EXPECT_EQ(imported.service(), Service);
        EXPECT_EQ(imported.primaryId(), c.gln);
        // The credential carries the library's own pass phrase for its key, not the password that
        // was given for the file.
        EXPECT_EQ(imported.password(), constants::defaultKeyPassPhrase());
        EXPECT_FALSE(imported.sslConfiguration().isNull());
        // For "/CN=Dr. Gln/glnAttribute=7601000000011" section 1 is "CN=Dr. Gln", and dropping
        // three characters leaves "Dr. Gln".
        EXPECT_EQ(imported.subjectName(), c.subject.section('/', 1, 1).mid(3));
    }

    // Saved with key and certificate files, and read back from them.
    QStringList ids;
    for (const Credential &credential : repository().profileCredentials(profileId))
        ids << credential.id();
    // A set drops duplicates, so equal sizes mean that every credential got an id of its own.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    // A second repository shares no memory with the first, so what it reports can only come from
    // disk.
    ConfigurationRepository reread(nullptr, nullptr);
    reread.initialize();
    QStringList glns;
    for (const Credential &credential : reread.profileCredentials(profileId)) {
        glns << credential.primaryId();
        EXPECT_FALSE(credential.sslConfiguration().isNull());
    }
    // Compares the lists, so the order of the credentials must survive the round trip too.
    EXPECT_EQ(glns, expected);
}

TEST_F(ImportTest, FilesThatDoNotImportAddNothingAndStillFinish)
{
    testsupport::LogCapture log;
    const QString good = files.make("good", "/CN=Dr. Gln/glnAttribute=7601000000011", "file-secret");
    const QString noGln = files.make("nogln", "/CN=Dr. Nobody/O=Praxis", "file-secret");
    const QString corrupt = files.corrupt("corrupt");
    // Taken before the first attempt and compared as bytes at the end, which also catches a
    // rewrite that adds no credential.
    const QByteArray profileFileBefore = readFile(profileFile(profileId));

    // A corrupt file cannot be told from one that needs a password.
    EXPECT_EQ(probe(corrupt).type, Actions::IMPORT_CREDENTIALS_ASK_PASSWORD);

    // The user is told why, before the dialog hears the import finished.
    const QString unreadable =
        "The file could not be opened: the password is wrong or it holds no key and certificate.";
    const struct
    {
        const char *what;
        QString file;
        QString password;
        QString reason;
    } cases[] = {
        {"corrupt file", corrupt, "file-secret", unreadable},
        {"wrong password", good, "not-the-secret", unreadable},
        {"password too short for the tool", good, "abc", unreadable},
        {"certificate without GLN", noGln, "file-secret",
         "The certificate in the file names no GLN, so it cannot serve as a credential."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the warning of an earlier case would satisfy the check of the next one.
        log.clear();
        QList<QStringList> refused;
        bool refusedFirst = false;
        repository().setImportRefusedHandler([&](const QString &profile, const QString &service, const QString &reason) {
            refused << QStringList{profile, service, reason};
            // Evaluated at the moment of the call: the finish action must not have been recorded
            // yet. Checking after import() could no longer tell the order.
            refusedFirst = !recorder().has(Actions::IMPORT_CREDENTIALS_FINISHED);
        });
        import(c.file, c.password);
        EXPECT_TRUE(log.contains(QtWarningMsg, "No credential imported from", Category)) << log.dump().toStdString();
        ASSERT_EQ(refused.size(), 1);
        EXPECT_EQ(refused.first().value(0), profileId);
        EXPECT_EQ(refused.first().value(2), c.reason);
        EXPECT_TRUE(refusedFirst);
        // The handler refers to locals of this loop round, so it has to be taken away before they
        // go out of scope.
        repository().setImportRefusedHandler({});
    }
    EXPECT_TRUE(repository().profileCredentials(profileId).isEmpty());
    EXPECT_EQ(readFile(profileFile(profileId)), profileFileBefore);

    // Without the tool the probe fails: the dialog is closed all the same.
    env->setEnv("PATH", env->path("no-tools").toLocal8Bit());
    log.clear();
    EXPECT_EQ(probe(good).type, Actions::IMPORT_CREDENTIALS_FINISHED);
    EXPECT_TRUE(log.contains(QtWarningMsg, "Cannot probe", Category)) << log.dump().toStdString();
}

// The profile is removed with its files before the import starts. import() still expects exactly
// one finish action naming the old profile id, and unpacking must not bring the folder back.
TEST_F(ImportTest, ImportIntoAProfileThatIsGoneFinishesWithoutCredential)
{
    const QString good = files.make("good", "/CN=Dr. Gln/glnAttribute=7601000000011", "file-secret");
    repository().removeProfile(profileId, true);
    import(good, "file-secret");
    EXPECT_FALSE(repository().profileExists(profileId));
    EXPECT_FALSE(QFileInfo::exists(profilesPath() + "/" + profileId));
}

} // namespace
