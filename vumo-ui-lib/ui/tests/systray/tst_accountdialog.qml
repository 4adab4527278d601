import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

// The account dialog: the model's state picks the page, Login hands both
// texts on, the password stays masked and a failed sign-in shows its error.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    TrayTestCase {
        name: "AccountDialog"
        popup: loader.item

        readonly property var model: sysTrayAccountDialogModel

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i]);
        }

        function typeInto(name, text) {
            var field = part(name);
            mouseClick(field);
            tryVerify(function () { return field.activeFocus; });
            typeText(text);
            return field;
        }

        function openDialog() {
            var dialog = part("accountDialog");
            dialog.open();
            tryCompare(dialog, "opened", true);
            return dialog;
        }

        function init() {
            testSupport.setAccountEnabled(true);
            testSupport.showLoginPage("", "");
            model.loginName = "";
            model.loginPassword = "";
            show();
            testSupport.clear();
        }

        function cleanup() {
            part("accountDialog").close();
            tryCompare(part("accountDialog"), "visible", false);
            hide();
        }

        function test_stateSelectsThePage_data() {
            return [
                { tag: "prompt", state: "loginprompt", page: 0,
                  enter: function () { testSupport.showLoginPage("alice", ""); } },
                { tag: "working", state: "loginpromptworking", page: 1,
                  enter: function () { testSupport.showLoginPageWorking("alice"); } },
                { tag: "account", state: "accountPage", page: 2,
                  enter: function () { testSupport.showAccountPage("alice"); } },
            ];
        }

        function test_stateSelectsThePage(data) {
            var dialog = openDialog();
            data.enter();
            compare(dialog.externalState, data.state);
            compare(part("accountPages").currentIndex, data.page);
            save("account-dialog-" + data.state);
        }

        function test_welcomePageOpensAtOnceAndFinishCloses() {
            testSupport.showAccountPage("Alice");
            var dialog = openDialog();
            compare(part("accountPages").currentIndex, 2);
            compare(part("welcomeText").text, "Welcome Alice");
            mouseClick(part("finishButton"));
            tryCompare(dialog, "visible", false);
            compare(testSupport.actions(), []);
        }

        function test_loginHandsBothTextsOnMasked() {
            var dialog = openDialog();
            typeInto("promptNameField", "alice");
            var password = typeInto("promptPasswordField", "s3cret");
            compare(password.text, "s3cret");
            compare(password.echoMode, TextInput.Password);
            verify(password.displayText.indexOf("s3cret") < 0);
            save("account-dialog-typed");

            mouseClick(part("loginButton"));
            compare(testSupport.actions(),
                    [{ type: "REQUEST_LOGIN", payload: { name: "alice", password: "s3cret" } }]);
            // The dialog waits for the model to move on.
            verify(dialog.opened);
        }

        function test_emptyFieldsAreHandedOnAsTyped() {
            openDialog();
            verify(part("loginButton").enabled);
            mouseClick(part("loginButton"));
            compare(testSupport.actions(), [{ type: "REQUEST_LOGIN", payload: { name: "", password: "" } }]);
        }

        function test_workingPageShowsTheModelsTextsWithoutLogin() {
            model.loginPassword = "s3cret";
            testSupport.showLoginPageWorking("alice");
            openDialog();
            compare(part("accountPages").currentIndex, 1);
            compare(part("workingNameField").text, "alice");
            var password = part("workingPasswordField");
            compare(password.text, "s3cret");
            compare(password.echoMode, TextInput.Password);
            var login = part("workingLoginButton");
            verify(!login.enabled);
            mouseClick(login);
            compare(testSupport.actions(), []);
            mouseClick(part("workingCancelButton"));
            tryCompare(part("accountDialog"), "visible", false);
        }

        function test_failedSignInShowsItsError() {
            var error = part("errorText");
            openDialog();
            verify(!error.visible);
            testSupport.showLoginPage("alice", "Invalid user name or password.");
            compare(part("accountPages").currentIndex, 0);
            tryCompare(error, "visible", true);
            compare(error.text, "Invalid user name or password.");
            compare(part("promptNameField").text, "alice");
            save("account-dialog-error");
        }

        function test_modelTextsReplaceTypingOnlyWhenTheyChange() {
            openDialog();
            model.loginName = "bob";
            var name = part("promptNameField");
            compare(name.text, "bob");
            // Typing stands until the model's text changes again.
            typeInto("promptNameField", "x");
            compare(name.text, "bobx");
            model.loginPassword = "other";
            compare(name.text, "bobx");
            model.loginName = "carol";
            compare(name.text, "carol");
            compare(part("promptPasswordField").text, "other");
        }

        function test_onlyItsButtonsCloseIt() {
            var dialog = openDialog();
            verify(!dialog.allowClose);
            compare(dialog.title, "Account");
            compare(dialog.footer, null);
            keyClick(Qt.Key_Escape);
            mouseClick(popup.contentItem, 5, popup.height - 5);
            verify(dialog.opened);
            mouseClick(part("promptCancelButton"));
            tryCompare(dialog, "visible", false);
            compare(testSupport.actions(), []);
        }
    }
}
