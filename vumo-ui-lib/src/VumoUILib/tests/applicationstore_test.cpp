/*
 * Drives the application store with dispatched actions, and in places with direct calls, and
 * checks what comes out: signals in their order, log lines by category, and calls to registered
 * listeners. The store, its repository and its services come from the StoreTest fixture, so state
 * such as the current patient, the reset history and the matching items carries over from step to
 * step within a test. Tables whose cases must not influence one another therefore build a new
 * store per case. Spies and signal logs are attached after the set-up whose signals should not
 * count, so moving them changes the expected numbers.
 */
#include "storetestsupport.h"

#include <VumoUILib/actionlistener.h>
#include <VumoUILib/buildconstants.h>

#include <fhir/stu3/coverage.h>
#include <fhir/stu3/util/identifier.h>
#include <testsupport/logcapture.h>

#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

using namespace storetest;

namespace {

// Log categories that tell the store's own lines from those of the configuration repository.
// frameLines() puts them in front of the text, so an expected line also states which of the two
// handled the action.
const QString storeCategory = QStringLiteral("ch.orlaxe.vumo.vumoui.applicationStore");
const QString repositoryCategory = QStringLiteral("ch.orlaxe.vumo.vumoui.configurationrepository");

// Writes "<name>:<type>" for every action it is handed; may dispatch from inside.
class Listener : public ActionListener
{
public:
    // The list is kept by reference and must outlive the listener. Several listeners are given the
    // same list, which is what makes the order between them visible.
    Listener(QString name, QStringList &calls) : m_name(std::move(name)), m_calls(calls) {}

    // Records first and calls the hook second. A dispatch from inside the hook therefore appears
    // after the entry of the action that caused it; the expected order in the nested dispatch test
    // depends on this.
    void notify(const Actions::Action &action) override
    {
        m_calls << m_name + QLatin1Char(':') + QString::number(action.type);
        // The hook is optional, and calling an empty std::function would throw
        // std::bad_function_call.
        if (onNotify)
            onNotify(action);
    }

    // Runs inside notify(), while the store is still in the middle of handing out the action.
    std::function<void(const Actions::Action &)> onNotify;

private:
    QString m_name;
    // Shared with the other listeners of a test and owned by the test body.
    QStringList &m_calls;
};

// Reduces a capture to the lines that report an action as handled or ignored, in the order they
// were logged. Other messages of the two categories are dropped, so a reducer may log details
// without upsetting the comparison, while a second frame line for the same action would fail it.
QStringList frameLines(const testsupport::LogCapture &log)
{
    QStringList lines;
    for (const auto &message : log.messages()) {
        if ((message.category == storeCategory || message.category == repositoryCategory)
            && (message.text.startsWith(QLatin1String("Handle ")) || message.text.startsWith(QLatin1String("Ignore "))))
            lines << message.category + QLatin1Char(' ') + message.text;
    }
    return lines;
}

// --- Dispatch frame ------------------------------------------------------

struct FrameCase
{
    // The action's type is also what both listeners are expected to record.
    Actions::Action action;
    QString expectedLine; // empty: no frame line at all
    // Compared with the complete list of emitted names, so an unexpected extra signal fails the
    // case as well.
    QStringList expectedSignals;
};

class DispatchFrame : public StoreTest
{
};

// All cases run on one store with the same two listeners, so the calls, signal names and log
// capture start anew for each case. An ignored action still has to reach both listeners, since
// ignoring concerns the store's own handling.
TEST_F(DispatchFrame, LogsEachTypeAndNotifiesEveryListenerOnce)
{
    // Whether an action is handled and whether its type has a name are separate matters: 99 and -1
    // are ignored without a name, CREATE_PROFILE is ignored with one, and the notifications
    // setting is handled although its name reads "UNKNOWN ACTION". For FIND_LOGIN_CONFIGURATIONS
    // the one frame line comes from the repository's category, with none from the store.
    const std::vector<FrameCase> cases{
        {Actions::Action{static_cast<Actions::Type>(99), {}}, storeCategory + " Ignore \"UNKNOWN ACTION\"", {}},
        {Actions::Action{static_cast<Actions::Type>(-1), {}}, storeCategory + " Ignore \"UNKNOWN ACTION\"", {}},
        {Actions::createProfile("7601000000000", "Practice"), storeCategory + " Ignore \"CREATE_PROFILE\"", {}},
        {Actions::setMediWinCBInstallationStatus("installed"), storeCategory + " Ignore \"SET_MEDIWINCB_INSTALL_STATUS\"",
         {}},
        {Actions::setNotificationsEnabled(false), storeCategory + " Handle \"UNKNOWN ACTION\"", {}},
        {Actions::findLoginConfigurations(), repositoryCategory + " Handle \"FIND_LOGIN_CONFIGURATIONS\"", {}},
        {Actions::setCardNumber("80756000000000000001"), storeCategory + " Handle \"SET_CARD_NUMBER\"",
         {"cardNumberChanged"}},
        {Actions::setInput("Muster"), QString(), {"inputChanged"}},
    };

    QStringList calls;
    Listener first(QStringLiteral("L1"), calls);
    Listener second(QStringLiteral("L2"), calls);
    store.registerActionListener(&first);
    store.registerActionListener(&second);
    SignalLog emitted(&store);

    for (const FrameCase &frame : cases) {
        SCOPED_TRACE(Actions::getTypeString(frame.action).toStdString());
        calls.clear();
        emitted.names.clear();
        // Created inside the loop so that lines from earlier cases do not count for this one.
        testsupport::LogCapture log;

        store.dispatch(frame.action);

        EXPECT_EQ(frameLines(log), frame.expectedLine.isEmpty() ? QStringList() : QStringList{frame.expectedLine});
        EXPECT_EQ(emitted.names, frame.expectedSignals);
        const QString type = QString::number(frame.action.type);
        // The order is that of registration, L1 before L2.
        EXPECT_EQ(calls, (QStringList{"L1:" + type, "L2:" + type}));
    }
}

// Stricter than the table above, which looks at "Handle" and "Ignore" lines: here a message of any
// wording in the store's category fails. Messages of other categories are allowed.
TEST_F(DispatchFrame, SetInputWritesNoLineOfTheStore)
{
    testsupport::LogCapture log;
    store.dispatch(Actions::setInput("Muster"));
    for (const auto &message : log.messages())
        EXPECT_NE(message.category, storeCategory) << message.text.toStdString();
}

// The spy sits on the setting service, not on the store, because the table above expects no store
// signal for this action.
TEST_F(DispatchFrame, NotificationsSettingGoesToTheSettingService)
{
    QSignalSpy enabled(&settingService, &SettingService::notificationEnabledChanged);
    store.dispatch(Actions::setNotificationsEnabled(false));
    // Has to stop the test on failure, since the next line reads the first emission.
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_FALSE(enabled.at(0).at(0).toBool());
}

// Dispatch is synchronous and not queued. L1 receives type 0 and dispatches type 1 from inside;
// both listeners get type 1 before L2 gets the outer type 0. A later listener can thus see the
// consequence of an action before the action itself.
TEST_F(DispatchFrame, NestedDispatchCompletesBeforeTheNextListener)
{
    QStringList calls;
    Listener first(QStringLiteral("L1"), calls);
    Listener second(QStringLiteral("L2"), calls);
    first.onNotify = [this](const Actions::Action &action) {
        // The type check ends the recursion: the nested card number action comes back to this same
        // listener, which would otherwise dispatch again without end.
        if (action.type == Actions::SET_INPUT)
            store.dispatch(Actions::setCardNumber(action.payload.toString()));
    };
    store.registerActionListener(&first);
    store.registerActionListener(&second);

    store.dispatch(Actions::setInput("80756000000000000001"));

    EXPECT_EQ(calls, (QStringList{"L1:0", "L1:1", "L2:1", "L2:0"}));
}

// Registration does not remove duplicates. The listener registered first and third is called first
// and third, so code that registers twice gets its reactions twice.
TEST_F(DispatchFrame, ListenerRegisteredTwiceIsNotifiedTwiceInItsPlaces)
{
    QStringList calls;
    Listener first(QStringLiteral("L1"), calls);
    Listener second(QStringLiteral("L2"), calls);
    store.registerActionListener(&first);
    store.registerActionListener(&second);
    store.registerActionListener(&first);

    store.dispatch(Actions::clearZsrDialog());

    EXPECT_EQ(calls, (QStringList{"L1:27", "L2:27", "L1:27"}));
}

TEST_F(DispatchFrame, ListenersGetTheActionUnchanged)
{
    Actions::Action received;
    QStringList calls;
    Listener listener(QStringLiteral("L"), calls);
    // Copies the action, so it can be examined after the dispatch has returned.
    listener.onNotify = [&](const Actions::Action &action) { received = action; };
    store.registerActionListener(&listener);

    store.dispatch(Actions::setPatient(patientWith("p1", "Muster")));

    EXPECT_EQ(received.type, Actions::SET_PATIENT);
    // The payload still unpacks to the patient that was sent, which shows that the store's own
    // handling does not alter what listeners see.
    EXPECT_EQ(received.payload.value<domain::Patient>().id(), QStringLiteral("p1"));
}

// --- Input, card number, items ---------------------------------------------

class ContextReducers : public StoreTest
{
};

// Four input actions give two signals: "Muster" is new, its repetition is silent, the null string
// empties the input, and "" then changes nothing because QString compares null and empty as equal.
// The card number gives two in the same way, one for the number and one for its removal.
TEST_F(ContextReducers, InputAndCardNumberAreAnnouncedOnlyWhenTheyChange)
{
    QSignalSpy input(&store, &ApplicationStore::inputChanged);
    QSignalSpy cardNumber(&store, &ApplicationStore::cardNumberChanged);

    store.dispatch(Actions::setInput("Muster"));
    store.dispatch(Actions::setInput("Muster"));
    store.dispatch(Actions::setInput(QString()));
    store.dispatch(Actions::setInput(""));
    store.dispatch(Actions::setCardNumber("80756000000000000001"));
    store.dispatch(Actions::setCardNumber("80756000000000000001"));
    // An action without a payload reads as an empty string, so it clears the stored number and is
    // announced once.
    store.dispatch(Actions::Action{Actions::SET_CARD_NUMBER, {}});

    ASSERT_EQ(input.count(), 2);
    EXPECT_EQ(input.at(0).at(0).toString(), QStringLiteral("Muster"));
    EXPECT_TRUE(input.at(1).at(0).toString().isEmpty());
    ASSERT_EQ(cardNumber.count(), 2);
    EXPECT_EQ(cardNumber.at(0).at(0).toString(), QStringLiteral("80756000000000000001"));
    EXPECT_TRUE(cardNumber.at(1).at(0).toString().isEmpty());
}

// The signal passes a pointer to the item the store holds, not to a copy, as the comparison with
// getItemById() shows. An unknown id is also announced, with a null pointer, so receivers must
// check before using it.
TEST_F(ContextReducers, PreviewHandsOutTheStoredItemOrNull)
{
    store.dispatch(Actions::addMatchingUserProfile("profile-1", groupWith("profile-1", "Practice")));
    std::vector<domain::Resource *> previews;
    QObject::connect(&store, &ApplicationStore::previewItemChanged,
                     [&](domain::Resource *item) { previews.push_back(item); });

    store.dispatch(Actions::previewItem("profile-1"));
    store.dispatch(Actions::previewItem("no-such-item"));

    // These two checks must stop the test, because the lines after them index the vector and
    // dereference its first pointer.
    ASSERT_EQ(previews.size(), 2u);
    ASSERT_NE(previews[0], nullptr);
    EXPECT_EQ(previews[0], store.getItemById("profile-1"));
    EXPECT_EQ(static_cast<domain::Group *>(previews[0])->name(), QStringLiteral("Practice"));
    EXPECT_EQ(previews[1], nullptr);
}

// Follows the input through failed and successful choices. "Mus" is the first signal, and the two
// failed choices leave it alone; choosing the patient empties it for the second, "Pra" is the
// third, and choosing the profile empties it for the fourth.
TEST_F(ContextReducers, ChoosingAnItemSetsPatientOrProfileAndEmptiesTheInput)
{
    // A coverage is neither a patient nor a group, so it stands for an item that exists but cannot
    // be chosen.
    domain::Coverage coverage;
    coverage.setId(QStringLiteral("coverage-1"));
    store.addItem(QStringLiteral("patient-1"), patientWith("patient-1", "Muster"));
    store.addItem(QStringLiteral("profile-1"), groupWith("profile-1", "Practice"));
    store.addItem(QStringLiteral("coverage-1"), coverage);
    QSignalSpy patient(&store, &ApplicationStore::patientChanged);
    QSignalSpy profile(&store, &ApplicationStore::userProfileChanged);
    QSignalSpy input(&store, &ApplicationStore::inputChanged);
    testsupport::LogCapture log;

    store.dispatch(Actions::setInput("Mus"));
    store.dispatch(Actions::setItem("coverage-1"));
    EXPECT_TRUE(log.contains("Item is of unknown type...", storeCategory));
    store.dispatch(Actions::setItem("missing"));
    EXPECT_TRUE(log.contains("No item with id \"missing\" exists.", storeCategory));
    // An unsupported type and a missing id are both logged and otherwise without effect: the typed
    // text stays and no patient is set.
    EXPECT_EQ(input.count(), 1);
    EXPECT_EQ(patient.count(), 0);

    // Choosing the patient rebuilds the matching items, which drops the item chosen.
    store.dispatch(Actions::setItem("patient-1"));
    ASSERT_EQ(patient.count(), 1);
    EXPECT_EQ(patient.at(0).at(0).value<domain::Patient>().name().first().family(), QStringLiteral("Muster"));
    EXPECT_EQ(input.count(), 2);
    EXPECT_TRUE(input.last().at(0).toString().isEmpty());

    store.dispatch(Actions::setInput("Pra"));
    // Added a second time because the rebuild after the patient was chosen starts from an empty
    // list, and this profile was put into the store directly, not into the repository.
    store.addItem(QStringLiteral("profile-1"), groupWith("profile-1", "Practice"));
    store.dispatch(Actions::setItem("profile-1"));
    ASSERT_EQ(profile.count(), 1);
    EXPECT_EQ(profile.at(0).at(0).value<domain::Group>().name(), QStringLiteral("Practice"));
    EXPECT_EQ(input.count(), 4);
}

// Both emissions hold a single name, first "First" and then "Second". The id is the key, so a
// later profile takes the place of the earlier one instead of standing beside it.
TEST_F(ContextReducers, MatchingUserProfileUnderTheSameIdReplacesTheStoredOne)
{
    std::vector<QStringList> emissions;
    QObject::connect(&store, &ApplicationStore::matchingItemsChanged, [&](QMap<QString, domain::Resource *> items) {
        QStringList names;
        // The unchecked cast holds here because this test adds nothing but groups.
        for (domain::Resource *item : items)
            names << static_cast<domain::Group *>(item)->name();
        emissions.push_back(names);
    });

    store.dispatch(Actions::addMatchingUserProfile("p", groupWith("p", "First")));
    store.dispatch(Actions::addMatchingUserProfile("p", groupWith("p", "Second")));

    ASSERT_EQ(emissions.size(), 2u);
    EXPECT_EQ(emissions[0], QStringList{"First"});
    EXPECT_EQ(emissions[1], QStringList{"Second"});
}

// Joining works without a current patient, and copies the identifiers alone: the result has no
// name although the match is called Muster. A profile and an unknown id leave the patient
// untouched.
TEST_F(ContextReducers, MatchingPatientIdentifiersJoinTheCurrentPatient)
{
    domain::Patient match = patientWith("match-1", "Muster");
    match.setIdentifier({domain::util::createAhvIdentifier("7561234567897")});
    store.addItem(QStringLiteral("match-1"), match);
    store.addItem(QStringLiteral("profile-1"), groupWith("profile-1", "Practice"));
    QSignalSpy patient(&store, &ApplicationStore::patientChanged);
    testsupport::LogCapture log;

    store.dispatch(Actions::addMatchingItemToPatient("profile-1"));
    EXPECT_EQ(patient.count(), 0);
    store.dispatch(Actions::addMatchingItemToPatient("missing"));
    EXPECT_TRUE(log.contains("No such matching item exist", storeCategory));
    EXPECT_EQ(patient.count(), 0);

    store.dispatch(Actions::addMatchingItemToPatient("match-1"));
    // The item stays in the list after the first join, so it can be joined again. Its identifiers
    // are then appended a second time without a check for duplicates, and the patient is announced
    // again.
    store.dispatch(Actions::addMatchingItemToPatient("match-1"));
    ASSERT_EQ(patient.count(), 2);
    const domain::Patient current = patient.last().at(0).value<domain::Patient>();
    EXPECT_EQ(domain::util::findAhv(current.identifier()), (QStringList{"7561234567897", "7561234567897"}));
    EXPECT_TRUE(current.name().isEmpty());
}

// --- Patient and user --------------------------------------------------------

class PatientAndUser : public StoreTest
{
};

// The second, equal patient is skipped before any signal is sent and before it enters the history.
// Had it been recorded, the second reset below would announce another clearing.
TEST_F(PatientAndUser, SamePatientTwiceIsAnnouncedAndRecordedOnce)
{
    SignalLog emitted(&store);
    testsupport::LogCapture log;

    store.dispatch(Actions::setPatient(patientWith("p1", "Muster")));
    store.dispatch(Actions::setPatient(patientWith("p1", "Muster")));

    EXPECT_EQ(emitted.only({"patientChanged", "patientDataChanged"}),
              (QStringList{"patientDataChanged", "patientChanged"}));
    EXPECT_EQ(log.count("setPatient() nothing changed...skip", storeCategory), 1);

    // One history entry: the first reset clears the patient, the second finds nothing.
    emitted.names.clear();
    // The names were emptied just before, so the comparison below covers the two resets alone.
    store.dispatch(Actions::resetLastContextSetting());
    store.dispatch(Actions::resetLastContextSetting());
    EXPECT_EQ(emitted.only({"patientCleared", "userCleared"}), QStringList{"patientCleared"});
}

// The exact order is part of the contract: patientChanged comes last, so its receivers run after
// the lists belonging to the previous patient have been emptied and announced.
TEST_F(PatientAndUser, NewPatientClearsTheListsInOrderBeforeItIsStored)
{
    SignalLog emitted(&store);
    store.dispatch(Actions::setPatient(patientWith("p1", "Muster")));
    // The store's own reaction to the emptied consents runs, and announces
    // the granted credentials, before the other receivers of that signal.
    EXPECT_EQ(emitted.names, (QStringList{"patientDataChanged", "patientCoveragesChanged",
                                          "patientImmunizationRecommendationsChanged", "grantedCredentialsChanged",
                                          "patientConsentsChanged", "matchingItemsChanged", "patientChanged"}));
}

struct ResetCase
{
    const char *name;
    std::vector<Actions::Action> actions;
    // Limited to the four patient and user signals; others sent along the way are filtered out
    // before comparing.
    QStringList expected;
};

// In the case with three resets, the first undoes the profile, which sends userProfileChanged and
// userCleared. That clearing counts as a user setting itself, so the second reset sends just
// userCleared, and the third reaches the patient. A reset clears and does not restore: after
// patients a and b it announces a clearing, not the return of a.
TEST_F(PatientAndUser, ResetUndoesWhatWasSetLast)
{
    const domain::Patient a = patientWith("a", "Anna");
    const domain::Patient b = patientWith("b", "Beat");
    const domain::Group profile = groupWith("profile-1", "Practice");
    const std::vector<ResetCase> cases{
        {"empty history", {Actions::resetLastContextSetting()}, {}},
        {"patient, profile, three resets",
         {Actions::setPatient(a), Actions::setUserProfile(profile), Actions::resetLastContextSetting(),
          Actions::resetLastContextSetting(), Actions::resetLastContextSetting()},
         {"patientChanged", "userProfileChanged", "userProfileChanged", "userCleared", "userCleared",
          "patientCleared"}},
        {"two patients, clear, reset",
         {Actions::setPatient(a), Actions::setPatient(b), Actions::clearPatient(), Actions::resetLastContextSetting()},
         {"patientChanged", "patientChanged", "patientCleared", "patientCleared"}},
        {"profile then patient: reset clears the patient",
         {Actions::setUserProfile(profile), Actions::setPatient(a), Actions::resetLastContextSetting()},
         {"userProfileChanged", "patientChanged", "patientCleared"}},
        {"clear user twice: the second only announces the clearing",
         {Actions::clearUser(), Actions::clearUser()}, {"userProfileChanged", "userCleared", "userCleared"}},
        {"clear patient without a patient", {Actions::clearPatient()}, {"patientCleared"}},
    };

    for (const ResetCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new store per case starts with an empty history; with a shared one, resets would reach
        // into the settings of the case before.
        ApplicationStore fresh(configurationService, repository, settingService, applicationModel);
        SignalLog emitted(&fresh);
        for (const Actions::Action &action : testCase.actions)
            fresh.dispatch(action);
        EXPECT_EQ(emitted.only({"patientChanged", "patientCleared", "userProfileChanged", "userCleared"}),
                  testCase.expected);
    }
}

// Clearing does not leave an empty group behind. The user becomes a group named "default", built
// from the repository, whose quantity is 1 here with one profile holding one credential. Emission
// 0 is the chosen profile, emission 1 the cleared state.
TEST_F(PatientAndUser, ClearedUserIsTheGroupOfAllProfiles)
{
    Credential credential;
    credential.setPrimaryId(QStringLiteral("7601000000001"));
    repository.addProfile(QStringLiteral("profile-1"), QStringLiteral("Practice"), {credential});
    QSignalSpy profile(&store, &ApplicationStore::userProfileChanged);

    store.dispatch(Actions::setUserProfile(groupWith("profile-1", "Practice")));
    store.dispatch(Actions::clearUser());

    ASSERT_EQ(profile.count(), 2);
    const domain::Group cleared = profile.at(1).at(0).value<domain::Group>();
    EXPECT_EQ(cleared.name(), QStringLiteral("default"));
    EXPECT_EQ(cleared.quantity(), 1u);
}

// Entries are matched by id: after a, b and a again the list still has two entries, with Annina in
// Anna's first position and b behind her. Each of the three calls announces the list.
TEST_F(PatientAndUser, PatientDetailsReplaceTheirEntryInPlace)
{
    QSignalSpy data(&store, &ApplicationStore::patientDataChanged);
    store.updatePatientDetails(patientWith("a", "Anna"));
    store.updatePatientDetails(patientWith("b", "Beat"));
    store.updatePatientDetails(patientWith("a", "Annina"));

    ASSERT_EQ(data.count(), 3);
    const auto list = data.last().at(0).value<QList<domain::Patient>>();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).name().first().family(), QStringLiteral("Annina"));
    EXPECT_EQ(list.at(1).id(), QStringLiteral("b"));
}

// One merge of fetched details into a selected patient whose identifiers are given by the case.
struct MergeCase
{
    const char *name;
    QVector<domain::Identifier> current;
    domain::Patient details;
    // Number of patientChanged signals. Name, birth date and gender are announced separately,
    // which makes 3, while identifiers that join together count once.
    int expectedEmissions;
    // Compared only if at least one signal was sent, since the result is read from the last one.
    QVector<domain::Identifier> expectedIdentifiers;
};

// The details carry ids other than that of the selected patient and are merged all the same, so
// the caller must make sure they belong to that person.
TEST_F(PatientAndUser, DetailsMergeIdentifiersAndAdministrativeData)
{
    using namespace domain::util;
    const QString myv = VumoUILib::buildconstants::myvPatientSystem();

    domain::Patient onlyGln = patientWith("d1");
    onlyGln.setIdentifier({createGlnIdentifier("7601000000001")});

    domain::Patient knownAhv = patientWith("d2");
    knownAhv.setIdentifier({createAhvIdentifier("7561111111111")});

    domain::Patient adminData = patientWith("d3", "Muster");
    adminData.setBirthDate(QDate(1980, 2, 3));
    adminData.setGender(QStringLiteral("female"));

    // Six identifiers of which three join: the second AHV number, the card and "myv-1". The GLN is
    // not a kind that is merged, the first AHV number is already there, and "myv-2" stays out
    // because its system is spelled in capitals, the comparison being case-sensitive.
    domain::Patient newIdentifiers = patientWith("d4");
    newIdentifiers.setIdentifier({createGlnIdentifier("7601000000001"), createAhvIdentifier("7562222222222"),
                                  createAhvIdentifier("7561111111111"), createVekaNrIdentifier("80756000000000000001"),
                                  domain::Identifier(myv, "myv-1"), domain::Identifier(myv.toUpper(), "myv-2")});

    domain::Patient invalidDate = patientWith("d5");
    // February 2020 has 29 days, so QDate holds an invalid date, which must not overwrite or
    // announce anything.
    invalidDate.setBirthDate(QDate(2020, 2, 30));

    const std::vector<MergeCase> cases{
        {"no identifiers on either side but a GLN", {}, onlyGln, 0, {}},
        {"nothing new still announces", {createAhvIdentifier("7561111111111")}, knownAhv, 1,
         {createAhvIdentifier("7561111111111")}},
        {"name, birth date and gender", {}, adminData, 3, {}},
        {"invalid birth date and no name or gender", {}, invalidDate, 0, {}},
        {"AHV, card and dossier ids join; GLN and other systems do not",
         {createAhvIdentifier("7561111111111")},
         newIdentifiers,
         1,
         {createAhvIdentifier("7561111111111"), createAhvIdentifier("7562222222222"),
          createVekaNrIdentifier("80756000000000000001"), domain::Identifier(myv, "myv-1")}},
    };

    for (const MergeCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ApplicationStore fresh(configurationService, repository, settingService, applicationModel);
        domain::Patient selected = patientWith("selected", "Selected");
        selected.setIdentifier(testCase.current);
        // Set before the spy is created, so that the announcement of the selection itself is not
        // counted.
        fresh.setPatient(selected);
        QSignalSpy changed(&fresh, &ApplicationStore::patientChanged);

        fresh.updatePatientDetails(testCase.details);

        ASSERT_EQ(changed.count(), testCase.expectedEmissions);
        // Without a signal there is no last emission to read, so the cases expecting 0 end here.
        if (changed.isEmpty())
            continue;
        const domain::Patient result = changed.last().at(0).value<domain::Patient>();
        EXPECT_EQ(result.identifier(), testCase.expectedIdentifiers);
        // Singles out the case with administrative data; there the fetched name replaces
        // "Selected".
        if (testCase.expectedEmissions == 3) {
            EXPECT_EQ(result.name().first().family(), QStringLiteral("Muster"));
            EXPECT_EQ(result.birthDate(), QDate(1980, 2, 3));
            EXPECT_EQ(result.gender(), QStringLiteral("female"));
        }
    }
}

// --- Matching items rebuild ----------------------------------------------------

class MatchingItems : public StoreTest
{
};

// Makes the items comparable as text in the order of their ids, which is how QMap iterates. The
// checked cast is needed because the map can hold patients beside groups; these appear as
// "patient:" followed by their id.
QStringList groupNames(const QMap<QString, domain::Resource *> &items)
{
    QStringList names;
    for (domain::Resource *item : items) {
        if (auto *group = dynamic_cast<domain::Group *>(item))
            names << group->name();
        else
            names << QStringLiteral("patient:") + item->id();
    }
    return names;
}

// With no user set, the three profiles are added one after another and the growing list is
// announced: the first of the four emissions holds "One", the last all three. Once a user is set,
// a rebuild leaves them out and announces an empty list once.
TEST_F(MatchingItems, RebuildAddsEveryProfileUntilAUserIsSet)
{
    repository.addProfile(QStringLiteral("p1"), QStringLiteral("One"));
    repository.addProfile(QStringLiteral("p2"), QStringLiteral("Two"));
    repository.addProfile(QStringLiteral("p3"), QStringLiteral("Three"));
    std::vector<QStringList> emissions;
    QObject::connect(&store, &ApplicationStore::matchingItemsChanged,
                     [&](QMap<QString, domain::Resource *> items) { emissions.push_back(groupNames(items)); });

    store.initialize();
    ASSERT_EQ(emissions.size(), 4u);
    EXPECT_EQ(emissions[0], QStringList{"One"});
    EXPECT_EQ(emissions[3], (QStringList{"One", "Two", "Three"}));

    store.dispatch(Actions::setUserProfile(groupWith("p2", "Two")));
    // Discards what was announced up to here, so that the count below belongs to the explicit
    // rebuild.
    emissions.clear();
    testsupport::LogCapture log;
    store.clearMatchingItems();
    EXPECT_TRUE(log.contains("clearMatchingItems() profile already set", storeCategory));
    ASSERT_EQ(emissions.size(), 1u);
    EXPECT_TRUE(emissions[0].isEmpty());
}

// The same rebuild runs under three conditions: no card number gives nothing, a card number gives
// one patient with an empty id, and a current patient suppresses that entry again. Reading the
// last emission relies on the rebuild announcing its result even when it is empty.
TEST_F(MatchingItems, RebuildAddsTheCardPatientOnlyWithACardNumberAndNoPatient)
{
    std::vector<QStringList> emissions;
    QObject::connect(&store, &ApplicationStore::matchingItemsChanged,
                     [&](QMap<QString, domain::Resource *> items) { emissions.push_back(groupNames(items)); });

    store.clearMatchingItems();
    EXPECT_TRUE(emissions.back().isEmpty());

    store.dispatch(Actions::setCardNumber("80756000000000000001"));
    store.clearMatchingItems();
    EXPECT_EQ(emissions.back(), QStringList{"patient:"});

    store.dispatch(Actions::setPatient(patientWith("p1", "Muster")));
    store.clearMatchingItems();
    EXPECT_TRUE(emissions.back().isEmpty());
}

// --- Credentials and identity rules --------------------------------------------

TEST_F(StoreTest, AvailableCredentialsFollowTheProfile)
{
    Credential first, second;
    first.setPrimaryId(QStringLiteral("gln-1"));
    second.setPrimaryId(QStringLiteral("gln-2"));
    repository.addProfile(QStringLiteral("p1"), QStringLiteral("One"), {first});
    repository.addProfile(QStringLiteral("p2"), QStringLiteral("Two"), {second});
    // Asks the store anew at each call, so the same lambda shows the effect of each profile
    // change.
    const auto primaryIds = [this] {
        QStringList ids;
        for (const Credential &credential : store.getAvailableCredentials())
            ids << credential.primaryId();
        return ids;
    };

    // Before a user is set, the credentials of both profiles are available.
    EXPECT_EQ(primaryIds(), (QStringList{"gln-1", "gln-2"}));
    store.setUserProfile(groupWith("p2", "Two"));
    EXPECT_EQ(primaryIds(), QStringList{"gln-2"});
    // The name "default" decides here, not the id: although p2 exists, the group stands for all
    // profiles and both credentials return. It also takes effect although the id equals that of
    // the profile set before.
    store.setUserProfile(groupWith("p2", "default"));
    EXPECT_EQ(primaryIds(), (QStringList{"gln-1", "gln-2"}));
    // The name is compared case-sensitively, so "Default" is an ordinary profile name and the id
    // p1 selects its credential.
    store.setUserProfile(groupWith("p1", "Default"));
    EXPECT_EQ(primaryIds(), QStringList{"gln-1"});
}

// Patients are equal by id alone, whatever their names; case matters, and a null id equals an
// empty one. Consents are equal by patient and organisation, so their own id plays no part. Code
// that searches lists with == inherits these rules.
TEST(StoreIdentity, EntriesAreTheSameByIdOrConsentParties)
{
    EXPECT_TRUE(patientWith("a", "Anna") == patientWith("a", "Other"));
    EXPECT_FALSE(patientWith("a") == patientWith("A"));
    EXPECT_TRUE(patientWith(QString()) == patientWith(QStringLiteral("")));

    // Builds a consent from the two parties that are compared and the id that is not, so each
    // check below can vary one of them.
    const auto consent = [](const QString &patientCard, const QString &organisation, const QString &id) {
        domain::Consent consent;
        consent.setId(id);
        domain::Reference patient;
        patient.setIdentifier(domain::util::createVekaNrIdentifier(patientCard));
        consent.setPatient(patient);
        domain::Reference organisationReference;
        organisationReference.setIdentifier(
            domain::Identifier(VumoUILib::buildconstants::myvOrganizationSystem(), organisation));
        domain::Consent::Actor actor;
        actor.setReference(organisationReference);
        consent.setActor(actor);
        return consent;
    };
    EXPECT_TRUE(consent("card", "org", "c1") == consent("card", "org", "c2"));
    // The ids are the same here and still do not make the consents equal, because the organisation
    // differs.
    EXPECT_FALSE(consent("card", "org", "c1") == consent("card", "other", "c1"));
    EXPECT_FALSE(consent("card", "org", "c1") == consent("other", "org", "c1"));
}

} // namespace
