// The profile store on disk: loading the profile folders, the profile file,
// following outside changes, and the editing operations.
#include "configurationtestsupport.h"

#include <VumoUILib/buildconstants.h>

#include <testsupport/logcapture.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace configurationtest;

namespace {

// Takes the first argument of each recorded emission, in the order they came, so a test can
// compare both the ids and their sequence at once.
QStringList spiedIds(const QSignalSpy &spy)
{
    QStringList ids;
    for (const QList<QVariant> &arguments : spy)
        ids << arguments.at(0).toString();
    return ids;
}

// The names of the profile signals in the order they came.
class ProfileSignals : public QObject
{
public:
    // One log for all four signals keeps their order relative to each other, which separate spies
    // would lose. Tests that call initialize() build this afterwards, so the signals from loading
    // do not appear in it.
    explicit ProfileSignals(ConfigurationRepository &repository)
    {
        // Builds one slot per signal. The prefix is copied into the inner lambda because the outer
        // call has returned long before a signal arrives; "created " and the id "abc" become the
        // entry "created abc".
        const auto record = [this](const QString &what) { return [this, what](QString id) { log << what + id; }; };
        connect(&repository, &ConfigurationRepository::profileCreated, this, record("created "));
        connect(&repository, &ConfigurationRepository::profileAdded, this, record("added "));
        connect(&repository, &ConfigurationRepository::profileUpdated, this, record("updated "));
        connect(&repository, &ConfigurationRepository::profileDeleted, this, record("deleted "));
    }
    QStringList log;
};

// The smallest useful credential, with no secret, key or expiry date. The id is set by the caller,
// so a test can also build one that matches nothing in the profile.
Credential identifierCredential(const QString &id, const QString &zsr)
{
    Credential credential;
    credential.setId(id);
    credential.setType(Credential::Identifier);
    credential.setService(QStringLiteral("VeKa"));
    credential.setPrimaryId(zsr);
    credential.setSubjectName(QStringLiteral("Dr. Anna Muster"));
    return credential;
}

// Reads the file and not the repository, so a check on the result proves that a change was saved.
// The path is put together here because profileFile() is a protected member of the fixture. Text
// that is no JSON object yields an empty object.
QJsonObject profileObject(const QString &id)
{
    return QJsonDocument::fromJson(readFile(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                                            + "/profiles/" + id + "/credentials.json"))
        .object();
}

class ProfileStoreTest : public ConfigurationTest
{
};

// The constructor alone makes the folder; initialize() is called only later, and on an empty
// folder it announces nothing.
TEST_F(ProfileStoreTest, FreshDataLocationGetsAnOwnerOnlyProfilesFolderAndNothingElse)
{
    ConfigurationRepository repository(nullptr, nullptr);
    EXPECT_EQ(repository.profilesDirectory(), profilesPath());
    // modeOf() keeps the special bits as well, so a set-group-id bit on the folder would fail this
    // too.
    EXPECT_EQ(modeOf(profilesPath()), 0700);
    EXPECT_EQ(QDir(dataPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"profiles"});

    QSignalSpy added(&repository, &ConfigurationRepository::profileAdded);
    repository.initialize();
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(repository.allProfiles().isEmpty());
}

TEST_F(ProfileStoreTest, InitializeLoadsEveryFolderWithAProfileFile)
{
    installProfiles({"abc", "Brk001", "Bad001", "Def001", "Def002"});
    // A folder without credentials.json must show up neither in the signals nor in the profile
    // list below.
    QDir().mkpath(profilesPath() + "/NoFile");
    const QByteArray badFile = readFile(profileFile("Bad001"));

    testsupport::LogCapture log;
    ConfigurationRepository repository(nullptr, nullptr);
    QSignalSpy added(&repository, &ConfigurationRepository::profileAdded);
    repository.initialize();

    // Folder order, letter case ignored; any folder name is an id.
    EXPECT_EQ(spiedIds(added), QStringList({"abc", "Bad001", "Brk001", "Def001", "Def002"}));
    // The list of profiles is sorted by character code, where capitals come before small letters,
    // so "abc" is last here although it was announced first.
    EXPECT_EQ(repository.allProfiles(), QStringList({"Bad001", "Brk001", "Def001", "Def002", "abc"}));
    EXPECT_EQ(repository.profileName("abc"), "Abc");
    ASSERT_EQ(repository.profileCredentials("abc").size(), 1);
    EXPECT_EQ(repository.profileCredentials("abc").first().primaryId(), "Z123456");

    // Text that is no JSON gives an empty profile.
    EXPECT_TRUE(repository.profileExists("Brk001"));
    EXPECT_TRUE(repository.profileName("Brk001").isEmpty());
    EXPECT_TRUE(repository.profileCredentials("Brk001").isEmpty());

    // The entry without an id is skipped with one warning; the file stays.
    QStringList ids;
    for (const Credential &credential : repository.profileCredentials("Bad001"))
        ids << credential.id();
    EXPECT_EQ(ids, QStringList({"first", "third"}));
    // Counted over the loading of all five folders, so the broken text in Brk001 must not add a
    // message of this kind either.
    EXPECT_EQ(log.count("Error during credential import:", Category), 1) << log.dump().toStdString();
    EXPECT_EQ(readFile(profileFile("Bad001")), badFile);

    // Loading leaves several defaults as they are.
    EXPECT_TRUE(repository.getProfileById("Def001").isDefault);
    EXPECT_TRUE(repository.getProfileById("Def002").isDefault);
    EXPECT_FALSE(repository.getProfileById("abc").isDefault);
}

// Covers an array, an empty object, an empty file, binary data and an object whose values all have
// the wrong type. Each must still give a profile, with every field at its default.
TEST_F(ProfileStoreTest, ProfileFilesThatHoldNoObjectLoadAsEmptyProfiles)
{
    // The length is passed because the text has a zero byte in ninth place; without it the array
    // would end there and lose the last two bytes.
    const QList<QByteArray> contents{"[1, 2]", "{}", "", QByteArray("\x89PNG\r\n\x1a\n\0\xff", 10),
                                     R"({"name": 5, "default": "yes", "credentials": {}})"};
    for (int i = 0; i < contents.size(); ++i)
        env->writeFile(QString("home/.local/share/Orlaxe/VumoUI/profiles/Odd%1/credentials.json").arg(i),
                       contents.at(i));

    ConfigurationRepository repository(nullptr, nullptr);
    repository.initialize();
    // The loop below checks only what was loaded, so without this count it would pass with no
    // profile at all.
    ASSERT_EQ(repository.allProfiles().size(), contents.size());
    for (const QString &id : repository.allProfiles()) {
        SCOPED_TRACE(id.toStdString());
        const ConfigurationProfile &profile = repository.getProfileById(id);
        EXPECT_TRUE(profile.name.isEmpty());
        EXPECT_FALSE(profile.isDefault);
        EXPECT_TRUE(profile.credentials.isEmpty());
    }
}

// Three credentials of different types cover the fields that the file format has to carry. The
// first half writes and compares bytes, the second half loads the result into a fresh repository.
TEST_F(ProfileStoreTest, SavedProfileEqualsTheGoldenFileAndReadsBack)
{
    Credential token;
    token.setId("{5a1e0f4b-93c2-4d0e-8a7b-6c5d4e3f2a10}");
    token.setType(Credential::Token);
    token.setService("ADSwiss");
    token.setPrimaryId("7601000000001");
    token.setSecondaryIds({"anna.muster"});
    token.setSubjectName("Dr. Anna Muster");
    token.setSecret("access-token-text");
    // Given in UTC, so that the written text does not depend on the time zone of the machine
    // running the test.
    token.setExpirationDate(QDateTime(QDate(2031, 5, 17), QTime(8, 30), Qt::UTC));

    Credential keychain;
    keychain.setId("{c2d3e4f5-0617-4829-9a0b-1c2d3e4f5a6b}");
    keychain.setType(Credential::Keychain);
    keychain.setService(VumoUILib::buildconstants::myvServiceKey());
    keychain.setPrimaryId("7601000000001");
    keychain.setSecondaryIds({"org-1"});
    keychain.setSecondaryName("Praxis Muster");
    keychain.setKeystoreIdentityId(QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    keychain.setKeystorePublicKeyHash("0a1b2c3d4e5f60718293a4b5c6d7e8f901234567");
    keychain.setKeystorePath("/org/freedesktop/secrets/collection/login");

    ConfigurationProfile profile;
    profile.name = "Dr. Anna Muster";
    profile.isDefault = true;
    profile.credentials = {identifierCredential("{0b7c2d7e-1a52-4c8e-9a43-2f3d0c9e0a01}", "Z123456"), token, keychain};

    {
        // The inner scope destroys this repository before the file is checked and read again, so
        // nothing held in its memory can help the second half.
        ConfigurationRepository repository(nullptr, nullptr);
        repository.addExistingProfile("Gold01", profile);
        // The folder is made when missing, owner-only like the file.
        repository.saveProfile("Gold01");
    }
    // Compared byte for byte: a change in key order, indentation, date format or the order of
    // credentials fails here, and the golden file then has to change along with the code.
    EXPECT_EQ(readFile(profileFile("Gold01")), readFile(fixturePath("golden-profile.json")));
    EXPECT_EQ(modeOf(profilesPath() + "/Gold01"), 0700);
    EXPECT_EQ(modeOf(profileFile("Gold01")), 0600);

    ConfigurationRepository reread(nullptr, nullptr);
    reread.initialize();
    const ConfigurationProfile &read = reread.getProfileById("Gold01");
    EXPECT_EQ(read.name, profile.name);
    EXPECT_TRUE(read.isDefault);
    // Must stop the test on a mismatch, because the lines below index into the list.
    ASSERT_EQ(read.credentials.size(), 3);
    EXPECT_EQ(read.credentials.at(1).secret(), "access-token-text");
    EXPECT_EQ(read.credentials.at(1).expirationDate(), token.expirationDate());
    EXPECT_EQ(read.credentials.at(2).keystorePublicKeyHash(), keychain.keystorePublicKeyHash());
}

// Two ways of reacting to outside changes: a folder that is new to the repository is added, while
// a change in a loaded one is announced as an update.
TEST_F(ProfileStoreTest, WatcherLoadsCopiedInFoldersAndFollowsLoadedOnes)
{
    installProfiles({"abc"});
    ConfigurationRepository repository(nullptr, nullptr);
    repository.initialize();
    QSignalSpy added(&repository, &ConfigurationRepository::profileAdded);
    QSignalSpy updated(&repository, &ConfigurationRepository::profileUpdated);

    // A copy makes the folder first and its file afterwards.
    QLoggingCategory::setFilterRules(Category + ".debug=true");
    testsupport::LogCapture log;
    QDir().mkpath(profilesPath() + "/Def001");
    // Without this wait the file could arrive before the first scan, and the test would not cover
    // a folder that gains its file later.
    ASSERT_TRUE(eventually([&] { return log.contains("Scan profiles directory for new profiles...", Category); }));
    QLoggingCategory::setFilterRules(QString());
    QFile::copy(fixturePath("profiles/Def001/credentials.json"), profileFile("Def001"));
    // The lists must be equal, so the empty folder may not have been announced earlier and the
    // copy may not be announced twice.
    ASSERT_TRUE(eventually([&] { return spiedIds(added) == QStringList{"Def001"}; }))
        << repository.allProfiles().join(' ').toStdString();
    EXPECT_EQ(repository.profileName("Def001"), "Default Def001");

    // Any new file in a loaded profile's folder has it read again.
    env->writeFile(profilesPath().mid(env->path().size() + 1) + "/abc/notes.txt", "x");
    // Looks for the id instead of comparing the list, because one write can trigger more than one
    // notification.
    ASSERT_TRUE(eventually([&] { return spiedIds(updated).contains("abc"); }));
    EXPECT_EQ(repository.profileName("abc"), "Abc");
}

TEST_F(ProfileStoreTest, CreateProfileWritesAnEmptyProfileAndAnnouncesIt)
{
    ConfigurationRepository repository(nullptr, nullptr);
    repository.initialize();
    ProfileSignals signalLog(repository);

    const QString id = repository.createProfile("Dr A");
    // Six letters or digits also make a plain folder name, which the id has to be.
    EXPECT_TRUE(QRegularExpression("^[a-zA-Z0-9]{6}$").match(id).hasMatch()) << id.toStdString();
    // Parsed and printed again in compact form, so the check is about content and not layout. Qt
    // keeps object keys sorted, hence credentials, default, name.
    EXPECT_EQ(QJsonDocument::fromJson(readFile(profileFile(id))).toJson(QJsonDocument::Compact),
              R"({"credentials":[],"default":false,"name":"Dr A"})");
    // The order matters: the signal for a newly made profile comes before the general one that
    // loading emits as well.
    EXPECT_EQ(signalLog.log, QStringList({"created " + id, "added " + id}));
    EXPECT_EQ(modeOf(profilesPath() + "/" + id), 0700);
    EXPECT_EQ(modeOf(profileFile(id)), 0600);
}

TEST_F(ProfileStoreTest, TenThousandCreatedProfilesHaveDistinctIds)
{
    // Keeps the debug output of ten thousand creations out of the test log.
    QLoggingCategory::setFilterRules(Category + ".debug=false");
    ConfigurationRepository repository(nullptr, nullptr);
    QSet<QString> ids;
    for (int i = 0; i < 10000; ++i)
        ids.insert(repository.createProfile(QString::number(i)));
    EXPECT_EQ(ids.size(), 10000);
    // The folders are counted as well as the ids, since each profile must have ended up in a
    // folder of its own.
    EXPECT_EQ(QDir(profilesPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 10000);
    QLoggingCategory::setFilterRules(QString());
}

// Starts with two defaults, Def001 and Def002, and must end with one. Every loaded profile is
// announced, capitals first, including Def002, which merely loses its mark.
TEST_F(ProfileStoreTest, SetDefaultProfileRewritesEveryProfileInIdOrder)
{
    installProfiles({"abc", "Def001", "Def002"});
    ConfigurationRepository repository(nullptr, nullptr);
    repository.initialize();
    ProfileSignals signalLog(repository);

    const QMap<QString, QByteArray> before = snapshot(dataPath());
    // An unknown id must be turned down before the old marks are cleared; otherwise the call would
    // leave no default at all.
    repository.setDefaultProfile("nosuch");
    EXPECT_TRUE(signalLog.log.isEmpty());
    EXPECT_EQ(snapshot(dataPath()), before);

    repository.setDefaultProfile("abc");
    EXPECT_EQ(signalLog.log, QStringList({"updated Def001", "updated Def002", "updated abc"}));
    EXPECT_TRUE(profileObject("abc").value("default").toBool());
    EXPECT_FALSE(profileObject("Def001").value("default").toBool());
    EXPECT_FALSE(profileObject("Def002").value("default").toBool());
    // The rewrite changes only the mark, so the other fields have to survive it.
    EXPECT_EQ(profileObject("Def002").value("name").toString(), "Default Def002");
}

TEST_F(ProfileStoreTest, IdsThatAreNoPlainFolderNameTouchNothing)
{
    installProfiles({"abc"});
    // These two files are the bait: keep.txt lies where ".." leads, and the nested file is a valid
    // profile that "a/b" would reach if the id were simply joined to the path.
    env->writeFile("home/.local/share/Orlaxe/VumoUI/keep.txt", "data beside the profiles");
    env->writeFile("home/.local/share/Orlaxe/VumoUI/profiles/a/b/credentials.json",
                   R"({"name": "nested", "credentials": [], "default": false})");
    ConfigurationRepository repository(nullptr, nullptr);
    repository.initialize();
    // Covers the whole temporary folder, not just the profiles, because "../.." points above the
    // data folder.
    const QMap<QString, QByteArray> before = snapshot(env->path());

    // Joined to the profiles folder, an empty id and "." mean that folder itself, ".." its parent
    // and "../.." the one above. Removing such an id with its files would delete far more than one
    // profile.
    for (const QString &id : {QString(".."), QString("a/b"), QString(""), QString("."), QString("../..")}) {
        SCOPED_TRACE(id.toStdString());
        repository.importProfile(id);
        EXPECT_FALSE(repository.profileExists(id));
        repository.setProfileName(id, "x");
        EXPECT_FALSE(repository.profileExists(id));
        // The look-up returns a reference that can be written to. For an unknown id the write must
        // not create an entry, as indexing into a map would.
        repository.getProfileById(id).name = "made by a look-up";
        repository.addZsrToProfile(id, "Z1", "Dr. X");
        repository.saveProfile(id);
        repository.removeProfile(id, true);
        EXPECT_FALSE(repository.profileExists(id));
    }
    EXPECT_EQ(snapshot(env->path()), before);
    EXPECT_EQ(repository.allProfiles(), QStringList{"abc"});
}

TEST_F(ProfileStoreTest, RemovingAProfileTakesItsFolderAndThenItsEntry)
{
    installProfiles({"abc", "Def001", "Def002"});
    const QString outside = env->path("elsewhere");
    QDir().mkpath(outside);
    QFile::copy(fixturePath("profiles/Def001/credentials.json"), outside + "/credentials.json");
    // A symbolic link in the profiles folder whose target holds a valid profile file; it loads
    // under the name of the link.
    QFile::link(outside, profilesPath() + "/Lnk001");

    ConfigurationRepository repository(nullptr, nullptr);
    repository.initialize();
    ASSERT_TRUE(repository.profileExists("Lnk001"));
    ProfileSignals signalLog(repository);

    repository.removeProfile("abc", true);
    EXPECT_FALSE(QFileInfo::exists(profilesPath() + "/abc"));
    EXPECT_FALSE(repository.profileExists("abc"));

    // Its folder already gone from outside: no profile stays without files.
    QDir(profilesPath() + "/Def001").removeRecursively();
    repository.removeProfile("Def001", true);
    EXPECT_FALSE(repository.profileExists("Def001"));

    // A linked folder loses the link, not what it points to.
    repository.removeProfile("Lnk001", true);
    EXPECT_FALSE(QFileInfo(profilesPath() + "/Lnk001").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/credentials.json"));

    // Without files: memory only, also for an id that is no profile.
    repository.removeProfile("Def002", false);
    repository.removeProfile("nosuch", false);
    EXPECT_TRUE(QFileInfo::exists(profileFile("Def002")));
    // Filtered, so that only the removals count. They appear in call order, and "nosuch" is
    // announced although there was nothing to remove.
    EXPECT_EQ(signalLog.log.filter("deleted"),
              QStringList({"deleted abc", "deleted Def001", "deleted Lnk001", "deleted Def002", "deleted nosuch"}));
    EXPECT_TRUE(repository.allProfiles().isEmpty());
}

TEST_F(ProfileStoreTest, CredentialEditing)
{
    ConfigurationRepository repository(nullptr, nullptr);
    const QString id = repository.createProfile("Dr. Anna Muster");
    ProfileSignals signalLog(repository);

    // The same ZSR number twice gives two credentials.
    repository.addZsrToProfile(id, "Z123456", "Dr. Anna Muster");
    repository.addZsrToProfile(id, "Z123456", "Dr. Anna Muster");
    // A copy, so its entries keep the original ids for the steps below even after the repository
    // has dropped one of them.
    QList<Credential> credentials = repository.profileCredentials(id);
    ASSERT_EQ(credentials.size(), 2);
    EXPECT_NE(credentials.at(0).id(), credentials.at(1).id());
    EXPECT_EQ(credentials.at(0).type(), Credential::Identifier);
    EXPECT_EQ(credentials.at(0).service(), "VeKa");
    EXPECT_EQ(profileObject(id).value("credentials").toArray().size(), 2);

    // The look-up returns whether it matched and hands the credential back through its last
    // argument. Both ids have to match, so a real credential id under an unknown profile is not
    // found.
    Credential found;
    EXPECT_TRUE(repository.findProfileCredential(id, credentials.at(1).id(), found));
    EXPECT_EQ(found.id(), credentials.at(1).id());
    EXPECT_FALSE(repository.findProfileCredential(id, "nosuch", found));
    EXPECT_FALSE(repository.findProfileCredential("nosuch", credentials.at(1).id(), found));

    // An unknown credential id changes nothing; the overload with a
    // credential saves and announces even when nothing matched.
    signalLog.log.clear();
    const QByteArray file = readFile(profileFile(id));
    repository.removeProfileCredential(id, QStringLiteral("nosuch"));
    EXPECT_TRUE(signalLog.log.isEmpty());
    repository.removeProfileCredential(id, identifierCredential("nosuch", "Z9"));
    EXPECT_EQ(signalLog.log, QStringList{"updated " + id});
    // The save did take place, but with the same content, so the bytes are unchanged. Only the
    // signal tells the two overloads apart.
    EXPECT_EQ(readFile(profileFile(id)), file);

    repository.removeProfileCredential(id, credentials.at(0).id());
    // The second of the twins is left, which shows that removal goes by credential id and not by
    // ZSR number.
    EXPECT_EQ(repository.profileCredentials(id), QList<Credential>{credentials.at(1)});
    EXPECT_EQ(profileObject(id).value("credentials").toArray().size(), 1);

    // The organisation of a vaccination-record credential: taken over when
    // the ids differ, a new name alone changes nothing.
    Credential myv;
    // No id is set here; the calls below use the one that the credential reports itself.
    myv.setType(Credential::Keychain);
    myv.setService(VumoUILib::buildconstants::myvServiceKey());
    myv.setPrimaryId("7601000000001");
    myv.setSecondaryIds({"org-1"});
    myv.setSecondaryName("First");
    myv.setKeystorePath("/org/freedesktop/secrets/collection/login");
    repository.addProfileCredential(id, myv);
    // Adding the credential was a change of its own, so its signals are cleared before the
    // organisation is tested.
    signalLog.log.clear();
    // The id is still "org-1", so the new name "Renamed" is dropped and nothing is announced.
    repository.setMyvOrgInProfile(id, myv.id(), "org-1", "Renamed", "7601000000001");
    EXPECT_TRUE(signalLog.log.isEmpty());
    // With "org-2" the id and the name are both taken over. The last argument is not: the primary
    // id keeps the value it had.
    repository.setMyvOrgInProfile(id, myv.id(), "org-2", "Second", "ignored");
    EXPECT_EQ(signalLog.log, QStringList{"updated " + id});
    const Credential updated = repository.profileCredentials(id).last();
    EXPECT_EQ(updated.secondaryIds(), QStringList{"org-2"});
    EXPECT_EQ(updated.secondaryName(), "Second");
    EXPECT_EQ(updated.primaryId(), "7601000000001");

    // A profile id that is no profile: nothing at all.
    signalLog.log.clear();
    repository.addZsrToProfile("nosuch", "Z1", "X");
    repository.addProfileCredential("nosuch", myv);
    // The same overload announced an update above without any match, but only for a profile that
    // exists; here it has to stay silent.
    repository.removeProfileCredential("nosuch", myv);
    repository.setMyvOrgInProfile("nosuch", myv.id(), "org-3", "Third", "");
    EXPECT_TRUE(signalLog.log.isEmpty());
    // None of the four calls may have created the profile as a side effect.
    EXPECT_FALSE(repository.profileExists("nosuch"));
}

} // namespace
