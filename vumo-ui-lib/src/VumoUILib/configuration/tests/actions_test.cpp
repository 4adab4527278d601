// The repository as the store's action listener: which actions it ignores,
// the search over profile names, the choice of the user profile and the
// checks before a registration or repair starts.
#include "configurationtestsupport.h"

#include <VumoUILib/task/credentialadditionmyvaccines.h>
#include <VumoUILib/webserviceprovider.h>

#include <testsupport/logcapture.h>

#include <QLoggingCategory>
#include <QSettings>

#include <gtest/gtest.h>

using namespace configurationtest;

namespace {

// Fixture with three stored profiles and a real store, so that a test can dispatch an action and
// look at what the repository dispatched in answer. The recorder keeps the actions, the profile
// folder keeps the files, and the tests compare both.
class ActionsTest : public ConfigurationTest
{
protected:
    // The order matters: the base class makes the environment the profile files go into, and the
    // files must exist before the scan that loads them. Debug output is switched on because some
    // tests look for debug messages.
    void SetUp() override
    {
        ConfigurationTest::SetUp();
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
        provider = std::make_unique<WebServiceProvider>(QStringLiteral("https://localhost:1"));
        wiring = std::make_unique<RealStore>(provider.get());
        // Ids in QString order: upper-case letters first.
        writeProfile("ab1234", R"({"name": "Dr Müller"})");
        writeProfile("Zb1234", R"({"name": "MÜNCH"})");
        writeProfile("cc1234", R"({"name": "Anna Meier"})");
        wired().repository.scanProfilesDirectory();
        ASSERT_EQ(3, wired().repository.allProfiles().size());
    }

    // The store was built on the provider's raw pointer, so it goes first and the provider after
    // it. The base class takes the environment down last.
    void TearDown() override
    {
        wiring.reset();
        provider.reset();
        QLoggingCategory::setFilterRules(QString());
        ConfigurationTest::TearDown();
    }

    void writeProfile(const QString &id, const QByteArray &content) { env->writeFile(profileFile(id), content); }

    // What the repository dispatched in answer to the action, without the
    // action itself.
    QList<Actions::Action> dispatchedFor(const Actions::Action &action)
    {
        // Drops what earlier calls recorded, so the result belongs to this action alone.
        wired().recorder.actions.clear();
        wired().store.dispatch(action);
        QList<Actions::Action> nested = wired().recorder.actions;
        EXPECT_FALSE(nested.isEmpty());
        // The outer action is recorded last, because the repository dispatches its answers while
        // it is still handling that action. With an empty list the expectation above has already
        // failed, and the guard keeps last() and removeLast() off it.
        if (!nested.isEmpty()) {
            EXPECT_EQ(action.type, nested.last().type);
            nested.removeLast();
        }
        return nested;
    }

    // Made in the temporary environment.
    std::unique_ptr<WebServiceProvider> provider;
    std::unique_ptr<RealStore> wiring;
    RealStore &wired() { return *wiring; }
};

// Keeps the order of the dispatched matches, so a comparison with a list of ids also checks the
// sorting. The first half of each payload pair is the profile id.
QStringList matchedIds(const QList<Actions::Action> &actions)
{
    QStringList ids;
    for (const Actions::Action &action : actions) {
        EXPECT_EQ(Actions::ADD_MATCHING_USER_PROFILE, action.type);
        ids << action.payload.value<Actions::PairType>().first;
    }
    return ids;
}

} // namespace

TEST_F(ActionsTest, ActionsWithoutSideEffectChangeAndLogNothing)
{
    const QList<int> ignored{1,  2,  4,  5,  6,  7,  8,  9,  18, 19, 21, 22, 25, 26, 27, 28, 29,
                             30, 32, 33, 34, 35, 37, 38, 40, 47, 50, 55, 56, 57, 58, 1000};
    // With false on disk, a handler that stored the payload true would change the bytes of the
    // settings file. The sync writes the value out before the file is read for comparison.
    QSettings().setValue(QStringLiteral("openPatientOnCard"), false);
    QSettings().sync();
    const QMap<QString, QByteArray> profilesBefore = snapshot(profilesPath());
    const QByteArray settingsBefore = readFile(QSettings().fileName());

    for (const int type : ignored) {
        SCOPED_TRACE(type);
        testsupport::LogCapture log;
        wired().recorder.actions.clear();
        // Payloads that would do something if the type were handled.
        Actions::Action action;
        action.type = static_cast<Actions::Type>(type);
        action.payload = QVariantMap{{"id", "ab1234"}, {"name", "Renamed"}, {"profileId", "ab1234"}};
        // Calls the repository directly instead of dispatching, so the recorder stays empty unless
        // the repository itself dispatches something.
        wired().repository.notify(action);
        action.payload = true;
        wired().repository.notify(action);

        EXPECT_TRUE(wired().recorder.actions.isEmpty());
        EXPECT_EQ(0, log.count(QString(), Category)) << log.dump().toStdString();
    }
    EXPECT_EQ(profilesBefore, snapshot(profilesPath()));
    EXPECT_EQ(settingsBefore, readFile(QSettings().fileName()));
    // The files could be untouched while the loaded profile had changed, so the name in memory is
    // checked too.
    EXPECT_EQ("Dr Müller", wired().repository.profileName("ab1234"));
}

TEST_F(ActionsTest, SearchTextOffersMatchingProfilesInIdOrder)
{
    // Both "Dr Müller" and "MÜNCH" contain "mü" once case is ignored, umlaut included. "Zb1234"
    // comes first because "Z" (90) sorts before "a" (97).
    EXPECT_EQ((QStringList{"Zb1234", "ab1234"}), matchedIds(dispatchedFor(Actions::setInput("mü"))));
    const QList<Actions::Action> matches = dispatchedFor(Actions::setInput("MÜ"));
    EXPECT_EQ((QStringList{"Zb1234", "ab1234"}), matchedIds(matches));
    // Each carries its profile as a group of practitioners.
    const domain::Group group = matches.first().payload.value<Actions::PairType>().second.value<domain::Group>();
    EXPECT_EQ("Zb1234", group.id());
    EXPECT_EQ("MÜNCH", group.name());

    // The match may start inside a word and run across a space: "a me" is found in "Anna Meier"
    // from the last letter of the first name on.
    EXPECT_EQ((QStringList{"cc1234"}), matchedIds(dispatchedFor(Actions::setInput("a me"))));
    // An empty text is contained in every name, yet it offers no profile at all.
    EXPECT_TRUE(dispatchedFor(Actions::setInput("")).isEmpty());
    EXPECT_TRUE(dispatchedFor(Actions::setInput("xyz")).isEmpty());
}

TEST_F(ActionsTest, ChosenItemBecomesUserOnlyWhenItIsAProfile)
{
    testsupport::LogCapture log;
    // An id that belongs to no profile leaves a debug message and no further action.
    EXPECT_TRUE(dispatchedFor(Actions::setItem("patient-1")).isEmpty());
    EXPECT_TRUE(log.contains(QtDebugMsg, "Item is not a profile.", Category)) << log.dump().toStdString();

    const QList<Actions::Action> chosen = dispatchedFor(Actions::setItem("cc1234"));
    ASSERT_EQ(1, chosen.size());
    EXPECT_EQ(Actions::SET_USER_PROFILE, chosen.first().type);
    EXPECT_EQ("Anna Meier", chosen.first().payload.value<domain::Group>().name());
}

// Both starts are refused before a task exists, each with a warning. The unknown service goes no
// further than the log, while a missing credential is also reported to the dialog.
TEST_F(ActionsTest, RegistrationAndRepairStartOnlyForTheVaccinationRecordService)
{
    Credential zsr;
    zsr.setType(Credential::Identifier);
    zsr.setService("VeKa");
    zsr.setPrimaryId("Z123456");
    // The profile stores the credential under the id of this local object, which is why zsr.id()
    // finds it again in the repair below.
    wired().repository.addProfileCredential("ab1234", zsr);

    testsupport::LogCapture log;
    EXPECT_TRUE(dispatchedFor(Actions::startRegistration("ab1234", "VeKa", "7601000000001", "CODE")).isEmpty());
    EXPECT_TRUE(log.contains(QtWarningMsg, "Cannot start registration for unknown service.", Category));
    EXPECT_TRUE(dispatchedFor(Actions::startRepair("ab1234", zsr.id())).isEmpty());
    EXPECT_TRUE(log.contains(QtWarningMsg, "Cannot start repair of unknown service VeKa", Category))
        << log.dump().toStdString();
    // Addition tasks are looked for among the repository's children, so an empty list means that
    // neither call left one behind.
    EXPECT_TRUE(wired().repository.findChildren<task::CredentialAdditionMyvaccines *>().isEmpty());

    // A credential the profile does not hold: one status that ends the dialog.
    const QList<Actions::Action> missing = dispatchedFor(Actions::startRepair("ab1234", "no-such-credential"));
    ASSERT_EQ(1, missing.size());
    EXPECT_EQ(Actions::REGISTRATION_STATUS_CHANGED, missing.first().type);
    EXPECT_EQ((QVariantMap{{"error", true},
                           {"success", false},
                           {"finished", true},
                           {"message", "The credential appears to be missing. Please try re-adding the credential "
                                       "instead."}}),
              missing.first().payload.toMap());
    EXPECT_TRUE(log.contains(QtWarningMsg,
                             "could not find credential associated with profileId ab1234 and credentialId "
                             "no-such-credential. Aborting starting of repair.",
                             Category));
}

// Builds the actions by hand, so that an entry can be left out of the payload. The handlers then
// work with an empty text instead of refusing the action.
TEST_F(ActionsTest, MissingPayloadEntriesPassEmptyTexts)
{
    Actions::Action rename;
    rename.type = Actions::UPDATE_PROFILE_NAME;
    rename.payload = QVariantMap{{"id", "ab1234"}};
    wired().store.dispatch(rename);
    // The missing name replaces "Dr Müller" with an empty one, both in memory and in the profile's
    // file.
    EXPECT_EQ("", wired().repository.profileName("ab1234"));
    EXPECT_TRUE(readFile(profileFile("ab1234")).contains(R"("name": "")"));

    Actions::Action zsr;
    zsr.type = Actions::ADD_ZSR_TO_PROFILE;
    zsr.payload = QVariantMap{{"profileId", "cc1234"}, {"zsr", "Z654321"}};
    wired().store.dispatch(zsr);
    const QList<Credential> credentials = wired().repository.profileCredentials("cc1234");
    ASSERT_EQ(1, credentials.size());
    EXPECT_EQ("Z654321", credentials.first().primaryId());
    // The payload carries no name for the holder, but the credential is added all the same.
    EXPECT_EQ("", credentials.first().subjectName());
}

TEST_F(ActionsTest, RenamingAnUnknownIdMakesNoProfile)
{
    testsupport::LogCapture log;
    const QMap<QString, QByteArray> before = snapshot(profilesPath());
    wired().store.dispatch(Actions::updateProfileName("nosuch", "Ghost"));
    EXPECT_FALSE(wired().repository.profileExists("nosuch"));
    EXPECT_EQ(3, wired().repository.allProfiles().size());
    // Comparing the whole folder shows that the unknown id left no file behind and that the other
    // profiles were not rewritten.
    EXPECT_EQ(before, snapshot(profilesPath()));
    EXPECT_TRUE(log.contains(QtDebugMsg, "No profile to rename:", Category));
}
