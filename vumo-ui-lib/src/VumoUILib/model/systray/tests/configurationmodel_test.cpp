// The configuration model turns profiles, dialog reports and settings into
// the values of the tray's view models.
#include "notifyrecorder.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/model/systray/configurationmodel.h>

#include <QLocale>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Gives the tests a credential that is neither expired nor about to expire and lacks the optional
// fields, so a test sets only what it is about.
Credential credential(const QString &service, const QString &primaryId = "7601000000001")
{
    Credential c;
    c.setService(service);
    c.setPrimaryId(primaryId);
    // One year is well beyond the span in which the model calls a credential about to expire; two
    // months already are.
    c.setExpirationDate(QDateTime::currentDateTime().addYears(1));
    return c;
}

// The profile id is not part of the result; it is passed to addProfile or updateProfile
// separately.
ConfigurationProfile profileWith(const QString &name, const QList<Credential> &credentials, bool isDefault = false)
{
    ConfigurationProfile profile;
    profile.name = name;
    profile.isDefault = isDefault;
    profile.credentials = credentials;
    return profile;
}

// Qt's own short date formats, of the default and of the system locale.
QString defaultShortDate(const QDateTime &date)
{
    // The format flag is deprecated in Qt, so the warning is silenced for this call only and
    // restored right after it.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return date.toString(Qt::DefaultLocaleShortDate);
    QT_WARNING_POP
}

// Differs from the helper above in its locale: QLocale::setDefault has no influence on this
// format.
QString systemShortDate(const QDateTime &date)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return date.toString(Qt::SystemLocaleShortDate);
    QT_WARNING_POP
}

// Builds an entry with the keys the model reads from a local identity report; "active" and
// "authenticated" together decide whether it qualifies.
QVariantMap hinIdentity(const QString &name, bool active, bool authenticated)
{
    return {{"name", name}, {"comment", "Praxis"}, {"active", active}, {"authenticated", authenticated}};
}

// GoogleTest builds a new fixture for each test, so each starts with an empty model. The accessors
// shorten the way to the parts of the model that a page would read.
class ConfigurationModelTest : public ::testing::Test
{
protected:
    ProfilesListModel &profiles() { return *model.profilesViewModel()->profilesListModel(); }
    ADSwissViewModel &adswiss() { return *model.servicesViewModel()->adSwissViewModel(); }
    MyVaccinesViewModel &myVaccines() { return *model.servicesViewModel()->myVaccinesViewModel(); }
    VeKaViewModel &veka() { return *model.servicesViewModel()->veKaViewModel(); }
    SettingsViewModel &settings() { return *model.settingsViewModel(); }

    // The rows of one list of the profile's row.
    QList<QVariantMap> rows(CredentialsListModel *list)
    {
        // A null list gives an empty result, so a missing profile row shows up as a failed size
        // check instead of a crash.
        QList<QVariantMap> result;
        for (int row = 0; list && row < list->count(); ++row)
            result << list->get(row);
        return result;
    }

    ConfigurationModel model;
};

// Puts five expiry dates into one profile and checks the flags and the text of each row. Expired
// credentials count as about to expire too, and so does one without a date. Three weeks ahead is
// within the warning span, two months ahead is not.
TEST_F(ConfigurationModelTest, ExpiryFlagsAndTextFollowTheExpirationDate)
{
    // Default-constructed, it copies the current default locale, which is put back at the end
    // because the setting holds for the whole process.
    const QLocale saved;
    // Fixes the locale that the text must follow, so the expected format does not depend on the
    // machine.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Switzerland));

    struct Case
    {
        const char *name;
        QDateTime expiry;
        bool expired;
        bool aboutToExpire;
    };
    // Taken before the model looks at the credentials, so that moment has been reached by then and
    // the first case counts as expired.
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<Case> cases{
        {"expires exactly now", now, true, true},
        {"expired yesterday", now.addDays(-1), true, true},
        {"expires in three weeks", now.addDays(21), false, true},
        {"expires in two months", now.addMonths(2), false, false},
        {"no expiration date", QDateTime(), true, true},
    };
    QList<Credential> credentials;
    for (const Case &c : cases) {
        Credential veka = credential("VeKa");
        veka.setExpirationDate(c.expiry);
        credentials << veka;
    }
    model.addProfile("p-1", profileWith("Praxis", credentials));

    const QList<QVariantMap> list = rows(profiles().getVekaCredentials(0));
    // Stops the test on a wrong size, because the loop below indexes the rows by case number.
    ASSERT_EQ(list.size(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(list[i]["expired"].toBool(), cases[i].expired);
        EXPECT_EQ(list[i]["aboutToExpire"].toBool(), cases[i].aboutToExpire);
        EXPECT_EQ(list[i]["expirationDate"].toString(), defaultShortDate(cases[i].expiry));
    }
    // The loop compares with Qt's own formatting; this pins the result for a missing date to an
    // empty text.
    EXPECT_EQ(list.last()["expirationDate"].toString(), "");
    QLocale::setDefault(saved);
}

// A credential with an organisation is fine whatever else holds. Without one it is broken, and the
// message depends on the effective date: a future date is named, while a past or unknown one gives
// the missing organisation as the reason.
TEST_F(ConfigurationModelTest, VaccinationRecordCredentialWithoutOrganisationIsBroken)
{
    struct Case
    {
        const char *name;
        QString organisation;
        QDateTime effective;
        bool broken;
        QString message;
    };
    // Serves as the base for two cases: tomorrow itself, and tomorrow minus two days, which is
    // yesterday.
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    // The expected date uses the system locale's short format, unlike the expiry text, which
    // follows the default locale.
    const std::vector<Case> cases{
        {"organisation, effective tomorrow", "Praxis am See", tomorrow, false, ""},
        {"no organisation, effective tomorrow", "", tomorrow, true, "Effective at " + systemShortDate(tomorrow)},
        {"no organisation, effective since yesterday", "", tomorrow.addDays(-2), true, "Organization missing"},
        {"no organisation, effective date unknown", "", QDateTime(), true, "Organization missing"},
    };
    QList<Credential> credentials;
    for (const Case &c : cases) {
        // The service name comes from the build constants, so the test asks for the same key as
        // the build it runs in.
        Credential myv = credential(VumoUILib::buildconstants::myvServiceKey());
        myv.setSecondaryName(c.organisation);
        myv.setEffectiveDate(c.effective);
        credentials << myv;
    }
    model.addProfile("p-1", profileWith("Praxis", credentials));

    const QList<QVariantMap> list = rows(profiles().getMyvCredentials(0));
    ASSERT_EQ(list.size(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(list[i]["broken"].toBool(), cases[i].broken);
        EXPECT_EQ(list[i]["brokenMessage"].toString(), cases[i].message);
    }
}

// Checks two things: which list a credential lands in, and which of its fields a row shows.
TEST_F(ConfigurationModelTest, CredentialsGoToTheListOfTheirServiceWithTheirFields)
{
    Credential adswiss = credential("ADSwiss", "7601000000002");
    adswiss.setSubjectName("Dr. Anna Muster");
    // Of several secondary ids the row shows the first.
    adswiss.setSecondaryIds({"amuster", "amuster2"});
    adswiss.setSecondaryName("HIN");
    // Set so that the later check for an empty "secret" means something: the row must not carry
    // the value.
    adswiss.setSecret("token-1");
    // Six credentials, of which four reach a list. "vumocloud" has no list, and "veka" in lower
    // case does not match "VeKa", which is why that list must have just one row.
    const QList<Credential> credentials{credential(VumoUILib::buildconstants::myvServiceKey()),
                                        credential("VeKa", "A123456"), adswiss, credential("vumocloud"),
                                        credential("veka"), credential("ADSwiss", "7601000000003")};
    model.addProfile("p-1", profileWith("Praxis", credentials, true));
    // A profile without a credential for the tray services still gets a row.
    model.addProfile("p-2", profileWith("Cloud only", {credential("vumocloud")}));

    ASSERT_EQ(profiles().rowCount(), 2);
    EXPECT_EQ(profiles().get(0)["name"], "Praxis");
    EXPECT_EQ(profiles().get(0)["isDefault"], true);
    EXPECT_EQ(rows(profiles().getMyvCredentials(0)).size(), 1);
    // value(0) gives an empty map if the list has no rows, so a failure is reported without
    // reading past the end.
    EXPECT_EQ(rows(profiles().getVekaCredentials(0)).value(0)["identifier"], "A123456");
    EXPECT_EQ(rows(profiles().getVekaCredentials(0)).size(), 1);

    const QList<QVariantMap> adswissRows = rows(profiles().getAdswissCredentials(0));
    ASSERT_EQ(adswissRows.size(), 2);
    // The row has to carry the id of the credential that was passed in, not a new one.
    EXPECT_EQ(adswissRows[0]["credentialId"], adswiss.id());
    EXPECT_EQ(adswissRows[0]["service"], "ADSwiss");
    EXPECT_EQ(adswissRows[0]["identifier"], "7601000000002");
    EXPECT_EQ(adswissRows[0]["name"], "Dr. Anna Muster");
    EXPECT_EQ(adswissRows[0]["secondaryIdentifier"], "amuster");
    EXPECT_EQ(adswissRows[0]["secondaryName"], "HIN");
    EXPECT_EQ(adswissRows[0]["secret"], "");
    // The second credential has no secondary ids, which must give an empty text.
    EXPECT_EQ(adswissRows[1]["secondaryIdentifier"], "");

    // The profile's lists exist but are empty; a null pointer would leave a page without a model
    // to bind to.
    for (CredentialsListModel *list : {profiles().getMyvCredentials(1), profiles().getVekaCredentials(1),
                                       profiles().getAdswissCredentials(1)}) {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 0);
    }
}

// A page may still hold a list after its profile was updated or removed. The model therefore
// creates new lists on update, leaves the contents of the former ones as they were and does not
// delete them.
TEST_F(ConfigurationModelTest, UpdatingAProfileReplacesItsListsAndKeepsTheFormerAlive)
{
    model.addProfile("p-1", profileWith("Praxis", {credential("VeKa")}));
    // QPointer turns null when its object is deleted, so the checks below can tell whether the
    // former lists still live without touching freed memory.
    const QPointer<CredentialsListModel> oldMyv = profiles().getMyvCredentials(0);
    const QPointer<CredentialsListModel> oldVeka = profiles().getVekaCredentials(0);
    const QPointer<CredentialsListModel> oldAdswiss = profiles().getAdswissCredentials(0);

    // Same id with another name, two credentials instead of one and the default flag set, so each
    // part of the update is visible.
    model.updateProfile("p-1", profileWith("Praxis neu", {credential("VeKa"), credential("VeKa")}, true));
    ASSERT_EQ(profiles().rowCount(), 1);
    EXPECT_EQ(profiles().get(0)["name"], "Praxis neu");
    EXPECT_EQ(profiles().get(0)["isDefault"], true);
    // The row must point to new lists, also for the services whose lists were empty before and
    // after.
    EXPECT_NE(profiles().getMyvCredentials(0), oldMyv.data());
    EXPECT_NE(profiles().getVekaCredentials(0), oldVeka.data());
    EXPECT_NE(profiles().getAdswissCredentials(0), oldAdswiss.data());
    EXPECT_EQ(profiles().getVekaCredentials(0)->count(), 2);
    // Stops here if the list is gone, because the next line reads from it.
    ASSERT_FALSE(oldVeka.isNull());
    EXPECT_EQ(oldVeka->count(), 1);
    EXPECT_FALSE(oldMyv.isNull() || oldAdswiss.isNull());

    // An id that is not in the list must leave the rows alone.
    model.removeProfile("unknown");
    EXPECT_EQ(profiles().rowCount(), 1);
    model.removeProfile("p-1");
    EXPECT_EQ(profiles().rowCount(), 0);
    // Removing the profile drops its row but not the list that a page may hold.
    EXPECT_FALSE(oldVeka.isNull());
}

// Only an identity that is both active and authenticated qualifies, and the last such entry of the
// report wins.
TEST_F(ConfigurationModelTest, TheLastActiveAuthenticatedIdentityBecomesActive)
{
    struct Case
    {
        const char *name;
        QVariantList identities;
        QString active;
    };
    // In the first case amuster and cmuster qualify and bmuster lacks authentication, so cmuster
    // wins. In the second, each entry misses at least one flag; the last has neither key, which
    // counts as false.
    const std::vector<Case> cases{
        {"two qualify: the later wins",
         {hinIdentity("amuster", true, true), hinIdentity("bmuster", true, false), hinIdentity("cmuster", true, true)},
         "cmuster"},
        {"none qualifies",
         {hinIdentity("amuster", false, true), hinIdentity("bmuster", true, false), QVariantMap{{"name", "cmuster"}}},
         ""},
        {"no identities", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a former identity and an error, so the test can tell a cleared value from
        // one that was never set.
        adswiss().setActiveHinIdentity("previous");
        adswiss().setHinClientError("client not running");
        model.onLocalHinIdsChanged(c.identities);
        EXPECT_EQ(adswiss().activeHinIdentity(), c.active);
        // The page gets the report as it came, including the entries that do not qualify.
        EXPECT_EQ(adswiss().hinIdentities(), c.identities);
        // Each report of identities clears the client error, even an empty one.
        EXPECT_EQ(adswiss().hinClientError(), "");
    }
}

// Details may arrive for an identity that is not the active one; those must not end up on the
// page. The identity report has to come first, as it decides which name counts.
TEST_F(ConfigurationModelTest, PractitionerDetailsAreTakenOnlyForTheActiveIdentity)
{
    model.onLocalHinIdsChanged({hinIdentity("amuster", true, true)});
    model.onDetailsForHinIdFound("bmuster", "7601000000009", "Dr. Beat Muster");
    EXPECT_EQ(adswiss().gln(), "");
    EXPECT_EQ(adswiss().name(), "");
    model.onDetailsForHinIdFound("amuster", "7601000000001", "Dr. Anna Muster");
    EXPECT_EQ(adswiss().gln(), "7601000000001");
    EXPECT_EQ(adswiss().name(), "Dr. Anna Muster");
}

// The model accepts a code or an error only if it carries the state of the open request. The order
// matters, because each step builds on the text and code left by the one before.
TEST_F(ConfigurationModelTest, AuthorizationAnswersReachTheADSwissDialog)
{
    // Opens the request: answers are compared with this text from here on.
    model.expectADSwissAuthState("K7Q2M9XB4R");
    // An error counts only with the open request's state, like a code.
    const struct
    {
        // What the page shows after the entry, not only what the entry adds. The last entry has no
        // state and is ignored, so the text of the entry before it stays.
        const char *error;
        const char *state;
        const char *shown;
    } errors[] = {
        {"access_denied", "", ""},
        {"access_denied", "K7Q2M9XB4S", ""},
        {"<b>x</b><img src=\"http://127.0.0.1:9/x.png\">", "OTHER", ""},
        {"<b>denied</b>", "K7Q2M9XB4R", "<b>denied</b>"},
        {"access_denied", "K7Q2M9XB4R", "access_denied"},
        {"server_error", "", "access_denied"},
    };
    // The matching state is accepted twice in a row, so an error does not close the request; the
    // code below relies on that too.
    for (const auto &entry : errors) {
        SCOPED_TRACE(entry.state);
        model.onErrorADSwissAuthCode(entry.error, entry.state);
        EXPECT_EQ(adswiss().authCodeError(), entry.shown);
    }
    // An accepted code also clears the error left by the loop.
    model.onNewADSwissAuthCode("code-1", "K7Q2M9XB4R");
    EXPECT_EQ(adswiss().authCode(), "code-1");
    EXPECT_EQ(adswiss().authCodeError(), "");

    // An answer for another request is refused and leaves the code alone.
    model.onNewADSwissAuthCode("code-2", "K7Q2M9XB4S");
    EXPECT_EQ(adswiss().authCode(), "code-1");
    // Only that some error is shown is checked, not its wording.
    EXPECT_NE(adswiss().authCodeError(), "");

    const QDateTime expiry(QDate(2031, 3, 14), QTime(9, 30));
    // Token and expiry have no state to match and are passed on unchanged.
    model.onNewADSwissAccessToken("token-1", expiry);
    EXPECT_EQ(adswiss().token(), "token-1");
    EXPECT_EQ(adswiss().expirationDate(), expiry);
}

// Whatever a registration state contains, the check counts as over once it has been applied. The
// three states show what is replaced by each new one and what is kept.
TEST_F(ConfigurationModelTest, EveryRegistrationStateEndsTheCheck)
{
    // Notes property changes as "name=value" texts in the order they are sent, so a value that is
    // true for a moment can be checked too.
    NotifyRecorder recorder(&myVaccines());
    model.applyRegistrationState({{"checkRunning", true}});
    // The end state alone would not show that the flag was ever up. The "=" in the filter keeps
    // out properties whose names merely begin the same way.
    EXPECT_EQ(recorder.events.filter("registrationCheckRunning="),
              (QStringList{"registrationCheckRunning=true", "registrationCheckRunning=false"}));
    EXPECT_FALSE(myVaccines().registrationCheckRunning());
    EXPECT_FALSE(myVaccines().registered());
    EXPECT_EQ(myVaccines().registrationStatusMessage(), "");

    // The organisations come as a map from id to name and leave as a list of maps. Map keys are
    // sorted as text, so "10" precedes "9" in the expected list.
    model.applyRegistrationState({{"message", "Registration succeeded."},
                                  {"credentialId", "c-1"},
                                  {"availableOrgs", QVariantMap{{"9", "Praxis Neun"}, {"10", "Praxis Zehn"}}},
                                  {"registered", true}});
    EXPECT_EQ(myVaccines().registrationStatusMessage(), "Registration succeeded.");
    EXPECT_EQ(myVaccines().registrationCredentialId(), "c-1");
    EXPECT_TRUE(myVaccines().registered());
    // The whole state is readable as a map as well, beside the single values.
    EXPECT_EQ(myVaccines().registrationStatus()["message"], "Registration succeeded.");
    EXPECT_EQ(myVaccines().registrationStatus()["registered"], true);
    EXPECT_EQ(myVaccines().availableOrganizations(),
              (QVariantList{QVariantMap{{"orgId", "10"}, {"orgName", "Praxis Zehn"}},
                            QVariantMap{{"orgId", "9"}, {"orgName", "Praxis Neun"}}}));

    // A state without "registered" or a message clears both; the
    // organisations and the credential id stay.
    model.applyRegistrationState({});
    EXPECT_FALSE(myVaccines().registered());
    EXPECT_EQ(myVaccines().registrationStatusMessage(), "");
    EXPECT_EQ(myVaccines().availableOrganizations().size(), 2);
    EXPECT_EQ(myVaccines().registrationCredentialId(), "c-1");
}

// Checks the exact order of signals: the switch that is on goes off before the other goes on, so a
// page never sees both on, not even between two signals.
TEST_F(ConfigurationModelTest, ProxySwitchesNeverShowBothOn)
{
    NotifyRecorder recorder(&settings());
    model.onProxyTypeChanged(ConfigurationRepository::SystemProxy);
    model.onProxyTypeChanged(ConfigurationRepository::NoProxy);
    // A type that stands for neither switch turns off the one that was on and turns on none, which
    // is the lone "useNoProxy=false" in the expected list.
    model.onProxyTypeChanged(static_cast<ConfigurationRepository::ProxyType>(7));
    model.onProxyTypeChanged(ConfigurationRepository::SystemProxy);
    EXPECT_EQ(recorder.events, (QStringList{"useSystemProxy=true", "useSystemProxy=false", "useNoProxy=true",
                                            "useNoProxy=false", "useSystemProxy=true"}));
}

// Both the request for a password and the end of an import carry a service name, and only the
// vaccination-record service may move the prompt.
TEST_F(ConfigurationModelTest, ImportPasswordPromptFollowsOnlyTheVaccinationRecordService)
{
    const QString myv = VumoUILib::buildconstants::myvServiceKey();
    model.importCredentialsPasswordAsked("p-1", "VeKa");
    EXPECT_FALSE(myVaccines().importAskPassword());
    model.importCredentialsPasswordAsked("p-1", myv);
    EXPECT_TRUE(myVaccines().importAskPassword());
    // The end of another service's import must not close a prompt that is still open.
    model.importCredentialsFinished("p-1", "VeKa");
    EXPECT_TRUE(myVaccines().importAskPassword());
    model.importCredentialsFinished("p-1", myv);
    EXPECT_FALSE(myVaccines().importAskPassword());
}

// Covers the plain reports that the model passes on to the number search dialog and the status
// lights.
TEST_F(ConfigurationModelTest, ZsrSearchAndStatusLights)
{
    // An empty number means that the search ended without a hit: finished is true and found is
    // false.
    model.onZsrDialogZsrForGlnChanged("");
    EXPECT_TRUE(veka().searchFinished());
    EXPECT_FALSE(veka().zsrFound());
    model.onZsrDialogZsrForGlnChanged("A123456");
    // Number and name arrive in separate reports.
    model.onZsrDialogNameForZsrChanged("Dr. Anna Muster");
    EXPECT_TRUE(veka().zsrFound());
    EXPECT_EQ(veka().zsr(), "A123456");
    EXPECT_EQ(veka().name(), "Dr. Anna Muster");
    // Clearing also takes back the finished flag, so the dialog does not show a missing hit before
    // a new search.
    model.onClearZsrDialog();
    EXPECT_FALSE(veka().searchFinished());
    EXPECT_EQ(veka().zsr(), "");

    // The model turns the yes or no of a report into the status texts "ok" and "error".
    model.onServiceAvailabilityChanged(false, "Service not reachable");
    // Reachability and its text are two reports here, whereas the service report above brings both
    // at once.
    model.onMyvAccessibilityChanged(true);
    model.onMyvAccessibleStatusMessageChanged("reachable");
    // The order is status, reader type, message; all three are texts, so a mix-up would still
    // compile.
    model.onReaderStatusChanged("warning", "cherry", "No card");
    EXPECT_EQ(settings().contextStatus(), "error");
    EXPECT_EQ(settings().contextStatusMessage(), "Service not reachable");
    EXPECT_EQ(settings().myvaccinesStatus(), "ok");
    EXPECT_EQ(settings().myvaccinesStatusMessage(), "reachable");
    EXPECT_EQ(settings().readerStatus(), "warning");
    EXPECT_EQ(settings().readerStatusType(), "cherry");
    EXPECT_EQ(settings().readerStatusMessage(), "No card");
    // Runs both lights the opposite way, so a status that is only ever set in one direction fails
    // the test.
    model.onServiceAvailabilityChanged(true, "");
    model.onMyvAccessibilityChanged(false);
    EXPECT_EQ(settings().contextStatus(), "ok");
    EXPECT_EQ(settings().myvaccinesStatus(), "error");
}

} // namespace
