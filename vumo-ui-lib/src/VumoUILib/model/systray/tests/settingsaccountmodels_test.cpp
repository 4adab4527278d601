/*
 * Checks the models of the settings page and the account dialog: their initial values, what their
 * setters announce, what a reset keeps and what reaches the log. Table rows hold a name, a
 * preparation, the step under test and the expected lines. Some settings are derived from others,
 * so one setter can announce several properties. The dialog's page functions write their texts
 * first and the state last.
 */
#include "notifyrecorder.h"

#include <VumoUILib/model/systray/accountdialogmodel.h>
#include <VumoUILib/model/systray/settingsviewmodel.h>

#include <testsupport/logcapture.h>

#include <gtest/gtest.h>

using Settings = NotifyCase<SettingsViewModel>;
using Account = NotifyCase<AccountDialogModel>;

TEST(SettingsViewModelTest, StartsWithEverySwitchOffAndNoStatus)
{
    SettingsViewModel model;
    for (bool flag : {model.switchToPatientOnCard(), model.openSearchBarOnCard(),
                      model.writeVekaNumberToKeyboardOnCard(), model.writeVekaNumberToKeyboardOnCardAvailable(),
                      model.notificationsEnabled(), model.useSystemProxy(), model.useNoProxy()})
        EXPECT_FALSE(flag);
    // The status lights show neither "ok" nor "error" until a status arrives.
    for (const QString &text : {model.readerStatus(), model.readerStatusType(), model.readerStatusMessage(),
                                model.contextStatus(), model.contextStatusMessage(), model.myvaccinesStatus(),
                                model.myvaccinesStatusMessage(), model.vekaStatus(), model.vekaStatusMessage()})
        EXPECT_EQ(text, QString(""));
}

// The notification light is derived from two inputs, the switch and whether a server answers, and
// a server counts as answering until the model is told otherwise. Switching on therefore gives ok
// with its message, a lost server then gives error, and while the switch is off a lost server
// announces nothing.
TEST(SettingsViewModelTest, SettersAnnounceOnlyChanges)
{
    // Takes any callable and runs it twice on the same model; a setter that did not compare would
    // leave a doubled line.
    auto twice = [](auto setter) { return [setter](SettingsViewModel &m) { setter(m); setter(m); }; };
    expectNotifications<SettingsViewModel>({
        {"switchToPatientOnCard", {}, twice([](SettingsViewModel &m) { m.setSwitchToPatientOnCard(true); }),
         {"switchToPatientOnCard=true"}},
        {"openSearchBarOnCard", {}, twice([](SettingsViewModel &m) { m.setOpenSearchBarOnCard(true); }),
         {"openSearchBarOnCard=true"}},
        {"writeVekaNumberToKeyboardOnCard", {},
         twice([](SettingsViewModel &m) { m.setWriteVekaNumberToKeyboardOnCard(true); }),
         {"writeVekaNumberToKeyboardOnCard=true"}},
        {"notificationsEnabled", {}, twice([](SettingsViewModel &m) { m.setNotificationsEnabled(true); }),
         {"notificationsEnabled=true", "notificationStatus=ok",
          "notificationStatusMessage=The desktop shows notifications."}},
        // The light beside the switch: red while no server answers, gray
        // while the switch is off.
        {"no notification server", [](SettingsViewModel &m) { m.setNotificationsEnabled(true); },
         twice([](SettingsViewModel &m) { m.setNotificationServerAnswers(false); }),
         {"notificationStatus=error", "notificationStatusMessage=No notification server answers on this desktop."}},
        {"no notification server, switched off", {},
         twice([](SettingsViewModel &m) { m.setNotificationServerAnswers(false); }), {}},
        {"useSystemProxy", {}, twice([](SettingsViewModel &m) { m.setUseSystemProxy(true); }),
         {"useSystemProxy=true"}},
        {"useNoProxy", {}, twice([](SettingsViewModel &m) { m.setUseNoProxy(true); }), {"useNoProxy=true"}},
        {"readerStatus", {}, twice([](SettingsViewModel &m) { m.setReaderStatus("warning"); }),
         {"readerStatus=warning"}},
        {"readerStatusMessage", {}, twice([](SettingsViewModel &m) { m.setReaderStatusMessage("No reader"); }),
         {"readerStatusMessage=No reader"}},
        {"contextStatus", {}, twice([](SettingsViewModel &m) { m.setContextStatus("error"); }),
         {"contextStatus=error"}},
        {"contextStatusMessage", {}, twice([](SettingsViewModel &m) { m.setContextStatusMessage("Unreachable"); }),
         {"contextStatusMessage=Unreachable"}},
        {"myvaccinesStatus", {}, twice([](SettingsViewModel &m) { m.setMyvaccinesStatus("error"); }),
         {"myvaccinesStatus=error"}},
        {"myvaccinesStatusMessage", {},
         twice([](SettingsViewModel &m) { m.setMyvaccinesStatusMessage("Plug-in missing"); }),
         {"myvaccinesStatusMessage=Plug-in missing"}},
        {"vekaStatus", {}, twice([](SettingsViewModel &m) { m.setVekaStatus("ok"); }), {"vekaStatus=ok"}},
        {"vekaStatusMessage", {}, twice([](SettingsViewModel &m) { m.setVekaStatusMessage("Reachable"); }),
         {"vekaStatusMessage=Reachable"}},
        {"values equal to the initial ones", {},
         [](SettingsViewModel &m) {
             // Null and empty QStrings compare as equal, so passing "" is no change however the
             // empty text was initialised.
             m.setUseNoProxy(false);
             m.setReaderStatus("");
             m.setReaderStatusType("");
         },
         {}},
    });
}

// Whether the keyboard switch is available follows from an exact, case-sensitive match of the
// reader type with "cherry". It is announced after the type, and only when it flips: from cherry
// to vumo it turns false, from no reader to vumo it was false already and just the type is
// announced.
TEST(SettingsViewModelTest, OnlyACherryReaderOffersTheKeyboardSwitch)
{
    const auto cherry = [](SettingsViewModel &m) { m.setReaderStatusType("cherry"); };
    expectNotifications<SettingsViewModel>({
        {"cherry", {}, cherry,
         {"readerStatusType=cherry", "writeVekaNumberToKeyboardOnCardAvailable=true"}},
        {"cherry twice", cherry, cherry, {}},
        {"capital Cherry", cherry, [](SettingsViewModel &m) { m.setReaderStatusType("Cherry"); },
         {"readerStatusType=Cherry", "writeVekaNumberToKeyboardOnCardAvailable=false"}},
        {"token reader", cherry, [](SettingsViewModel &m) { m.setReaderStatusType("vumo"); },
         {"readerStatusType=vumo", "writeVekaNumberToKeyboardOnCardAvailable=false"}},
        {"no reader", cherry, [](SettingsViewModel &m) { m.setReaderStatusType(""); },
         {"readerStatusType=", "writeVekaNumberToKeyboardOnCardAvailable=false"}},
        {"token reader from none", {}, [](SettingsViewModel &m) { m.setReaderStatusType("vumo"); },
         {"readerStatusType=vumo"}},
    });
}

// A reset does not restore the state after construction: the lights go to ok, where a new model
// has empty texts. What it leaves alone makes no line in the recorder and is read back through the
// getters.
TEST(SettingsViewModelTest, ResetTurnsTheLightsToOkAndKeepsTypeNotificationAndProxy)
{
    SettingsViewModel model;
    model.setSwitchToPatientOnCard(true);
    model.setOpenSearchBarOnCard(true);
    model.setWriteVekaNumberToKeyboardOnCard(true);
    model.setNotificationsEnabled(true);
    model.setUseSystemProxy(true);
    model.setReaderStatus("error");
    model.setReaderStatusType("cherry");
    model.setReaderStatusMessage("Reader removed");
    model.setContextStatus("error");
    model.setContextStatusMessage("Unreachable");
    model.setMyvaccinesStatus("error");
    model.setMyvaccinesStatusMessage("Plug-in missing");
    model.setVekaStatus("error");
    model.setVekaStatusMessage("Down");

    // Attached after the setup, so the list below holds the lines of reset() alone, in their
    // order.
    NotifyRecorder recorder(&model);
    model.reset();

    EXPECT_EQ(recorder.events,
              QStringList({"switchToPatientOnCard=false", "openSearchBarOnCard=false", "readerStatus=ok",
                           "readerStatusMessage=", "contextStatus=ok", "contextStatusMessage=", "myvaccinesStatus=ok",
                           "myvaccinesStatusMessage=", "vekaStatus=ok", "vekaStatusMessage="}));
    // The reader type survives, and with it the availability derived from it. The keyboard switch
    // itself survives as well, unlike the two other card switches.
    EXPECT_EQ(model.readerStatusType(), "cherry");
    EXPECT_TRUE(model.writeVekaNumberToKeyboardOnCardAvailable());
    EXPECT_TRUE(model.writeVekaNumberToKeyboardOnCard());
    EXPECT_TRUE(model.notificationsEnabled());
    EXPECT_TRUE(model.useSystemProxy());
    EXPECT_FALSE(model.useNoProxy());
}

// The switch is logged even if the value is the same, so two equal calls give two entries although
// just the first changes the model.
TEST(SettingsViewModelTest, NotificationSwitchIsLoggedOnEveryCall)
{
    testsupport::LogCapture log;
    SettingsViewModel model;
    model.setNotificationsEnabled(true);
    model.setNotificationsEnabled(true);
    EXPECT_EQ(log.count("setNotificationsEnabled(true)", "ch.orlaxe.vumo.vumoui.settingsviewmodel"), 2)
        << log.dump().toStdString();
}

TEST(AccountDialogModelTest, StartsOnTheLoginPromptHidden)
{
    AccountDialogModel model;
    EXPECT_FALSE(model.enabled());
    EXPECT_EQ(model.state(), "loginprompt");
    for (const QString &text : {model.loginName(), model.loginPassword(), model.errorMessage(), model.accountName()})
        EXPECT_EQ(text, QString(""));
}

// Texts come before the state, so a listener that changes the page on the state's notification
// already reads the new texts. A page writes only its own texts: the working page leaves the
// earlier error in place, and the account page leaves login name and error. Texts that stay equal
// make no line.
TEST(AccountDialogModelTest, PagesWriteTheirTextsBeforeTheState)
{
    const auto accountPage = [](AccountDialogModel &m) { m.setAccountPage({"Anna Muster"}); };
    // The password passed here is empty and equals the initial one, so no loginPassword line is
    // expected.
    const auto failedLogin = [](AccountDialogModel &m) { m.setLoginPage({"anna@example.org", "", "Wrong password"}); };
    expectNotifications<AccountDialogModel>({
        {"enabled announces every call", {},
         [](AccountDialogModel &m) {
             // false is the initial value and is announced all the same, so a listener can get
             // enabled without a change.
             m.setEnabled(false);
             m.setEnabled(true);
             m.setEnabled(true);
         },
         {"enabled=false", "enabled=true", "enabled=true"}},
        {"login page after the account page", accountPage, failedLogin,
         {"errorMessage=Wrong password", "loginName=anna@example.org", "state=loginprompt"}},
        {"login page with an empty error clears the earlier one", failedLogin,
         [](AccountDialogModel &m) { m.setLoginPage({"anna@example.org", "", ""}); }, {"errorMessage="}},
        {"working page", failedLogin,
         [](AccountDialogModel &m) { m.setLoginPageWorking({"anna@example.org", ""}); },
         {"state=loginpromptworking"}},
        {"working page with a new name", {},
         [](AccountDialogModel &m) { m.setLoginPageWorking({"beat@example.org", ""}); },
         {"loginName=beat@example.org", "state=loginpromptworking"}},
        {"account page leaves login name and error", failedLogin, accountPage,
         {"accountName=Anna Muster", "state=accountPage"}},
        {"same page twice", accountPage, accountPage, {}},
    });
}

// Follows one model through a failed login, a second try, the account page and the sign-out, where
// each page must leave the texts of the others alone.
TEST(AccountDialogModelTest, SignInAndOutKeepTheNamesOfTheOtherPages)
{
    AccountDialogModel model;
    model.setLoginPage({"anna@example.org", "", "Wrong password"});
    model.setLoginPageWorking({"anna@example.org", ""});
    model.setAccountPage({"anna@example.org"});
    EXPECT_EQ(model.state(), "accountPage");
    EXPECT_EQ(model.loginName(), "anna@example.org");
    // The old error is still stored behind the account page; it goes when the next login page
    // brings an empty one.
    EXPECT_EQ(model.errorMessage(), "Wrong password");

    // Signing out shows the login page with the account that was signed in.
    model.setLoginPage({model.accountName(), "", ""});
    EXPECT_EQ(model.state(), "loginprompt");
    EXPECT_EQ(model.loginName(), "anna@example.org");
    EXPECT_EQ(model.errorMessage(), "");
    // Signing out copies the account name into the login name and does not clear it.
    EXPECT_EQ(model.accountName(), "anna@example.org");
}

// The password comes in through its setter, the working page and the login page, and none of these
// may write it to the log.
TEST(AccountDialogModelTest, ThePasswordNeverReachesTheLog)
{
    // An unusual text, so that a match in the log can hardly be anything but the password.
    const QString password = QStringLiteral("p4ss-w0rd-7731");
    testsupport::LogCapture log;
    AccountDialogModel model;
    NotifyRecorder recorder(&model);
    model.setLoginName("anna@example.org");
    model.setLoginPassword(password);
    model.setLoginPageWorking({"anna@example.org", password});
    model.setLoginPage({"anna@example.org", password, "Wrong password"});
    model.setAccountPage({"anna@example.org"});

    // The account page does not clear the password, and the notification below does carry it; the
    // rule covers the log alone.
    EXPECT_EQ(model.loginPassword(), password);
    EXPECT_TRUE(recorder.events.contains("loginPassword=" + password));
    EXPECT_EQ(log.count(password), 0) << log.dump().toStdString();
}
