import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import ch.orlaxe.vumo 1.0

// The vaccination-record page: the register dialog from the GLN to the
// organisation, its pages as the system reports them, the repair of a broken
// credential, the row's context menu and the hidden import.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    ServicePageTestCase {
        name: "MyvPage"
        popup: loader.item
        serviceKey: Deployment.myvServiceKey
        serviceRow: "myvRow"

        property var dialog: null

        function credential(id, organization) {
            return { service: Deployment.myvServiceKey, id: id, name: "Dr House", identifier: "7601000000017",
                     secondaryIdentifier: organization ? "org-1" : "", secondaryName: organization };
        }

        function init() {
            // No page reported yet: the dialog moves on the first report.
            serviceReports.registrationPage("");
            serviceReports.registrationFound(false);
            serviceReports.registrationMessage("");
            serviceReports.addProfile("p-1", "Dr A", [credential("sound", "Practice A"), credential("broken", "")]);
            serviceReports.addProfile("p-2", "Dr B", []);
            openPage();
            dialog = pagePart("registerDialog");
        }

        function cleanup() {
            dialog.close();
            tryCompare(dialog, "visible", false);
            closePage();
        }

        function dialogPart(name) {
            return pagePart(name, dialog.contentItem);
        }

        function openRegistration() {
            openProfile(0);
            testSupport.clear();
            mouseClick(pagePart("addButton"));
            tryCompare(dialog, "opened", true);
            compare(dialog.page, "glncodeprompt");
        }

        // The GLN typed, not registered, a code typed and "Activate".
        function activate() {
            typeInto(dialogPart("glnField"), "7601000000017");
            serviceReports.registrationFound(false);
            typeInto(dialogPart("codeField"), "ABC123");
            mouseClick(dialogPart("registerButton"));
            compare(dialog.page, "workingscreen");
        }

        function chooseOrganization(index) {
            var list = dialogPart("organizationList");
            mouseClick(rowOf(list, index));
        }

        function test_registrationFromGlnToOrganization() {
            openRegistration();
            compare(dialog.title, "Add " + Deployment.myvServiceDisplayName + " Credential");
            compare(dialog.height, 270);
            compare(dialog.width, 0.9 * dialog.parent.width);
            verify(!dialog.allowClose);
            var register = dialogPart("registerButton");
            var busy = dialogPart("checkBusyIndicator");
            var codeRow = dialogPart("codeRow");

            typeInto(dialogPart("glnField"), "760100000001");
            compare(actionTypes(), []);
            verify(!codeRow.visible && !busy.visible);
            verify(!register.enabled);
            save("myv-register-gln");

            typeText("7");
            compare(onlyActionOf("REQUEST_REGISTRATION_STATE"), { service: Deployment.myvServiceKey, id: "7601000000017" });
            serviceReports.registrationCheckStarted();
            verify(busy.visible);
            verify(!codeRow.visible);
            save("myv-register-checking");

            // Not registered: an activation code of six non-blank characters.
            serviceReports.registrationFound(false);
            verify(!busy.visible);
            verify(codeRow.visible);
            compare(register.text, "Activate");
            typeInto(dialogPart("codeField"), "AB C12");
            compare(dialogPart("codeField").text, "ABC12");
            verify(!register.enabled);
            typeText("3");
            verify(register.enabled);
            save("myv-register-code");

            mouseClick(register);
            compare(onlyActionOf("START_REGISTRATION"),
                    { profileId: "p-1", service: Deployment.myvServiceKey, id: "7601000000017", code: "ABC123" });
            compare(dialog.page, "workingscreen");

            serviceReports.registrationPage("workingscreen");
            serviceReports.registrationMessage("Registration in progress");
            compare(dialogPart("workingMessage").text, "Registration in progress");
            save("myv-register-working");
            serviceReports.registrationMessage("Registered.");
            serviceReports.registrationCredentialId("cred-9");
            serviceReports.organizations({ "org-1": "Practice A", "org-2": "Practice B" });
            serviceReports.registrationPage("registrationsuccess");
            compare(dialog.page, "registrationsuccess");
            mouseClick(findChild(dialogPart("successPage"), "resultButton"));
            compare(dialog.page, "organizationprompt");

            var next = dialogPart("organizationContinueButton");
            verify(!next.enabled);
            chooseOrganization(0);
            chooseOrganization(1);
            verify(next.enabled);
            save("myv-register-organization");
            mouseClick(next);
            compare(dialog.page, "final");
            compare(onlyActionOf("SET_MYV_ORG_IN_PROFILE"),
                    { profileId: "p-1", credentialId: "cred-9", gln: "7601000000017",
                      myvOrganizationId: "org-2", myvOrganizationName: "Practice B" });
            save("myv-register-final");
            mouseClick(dialogPart("finishButton"));
            tryCompare(dialog, "visible", false);
        }

        function test_registeredGlnNeedsNoCode() {
            openRegistration();
            typeInto(dialogPart("glnField"), "7601000000017");
            serviceReports.registrationFound(true);
            verify(!dialogPart("codeRow").visible);
            verify(dialogPart("alreadyActivatedLabel").visible);
            var register = dialogPart("registerButton");
            compare(register.text, "Configure");
            verify(register.enabled);
            mouseClick(register);
            compare(onlyActionOf("START_REGISTRATION").code, "");
        }

        function test_reportedPagesMoveTheDialog_data() {
            return [
                { tag: "failure", page: "registrationfailure", result: "failurePage", after: "glncodeprompt" },
                { tag: "partial success", page: "registrationpartialsuccess", result: "partialSuccessPage", after: "" },
                { tag: "success", page: "registrationsuccess", result: "successPage", after: "organizationprompt" },
            ];
        }

        function test_reportedPagesMoveTheDialog(data) {
            openRegistration();
            activate();
            serviceReports.registrationPage("workingscreen");
            serviceReports.registrationMessage("The result.");
            serviceReports.registrationPage(data.page);
            compare(dialog.page, data.page);
            var result = dialogPart(data.result);
            compare(findChild(result, "resultMessage").text, "The result.");
            save("myv-register-" + data.page);

            mouseClick(findChild(result, "resultButton"));
            if (data.after === "") {
                tryCompare(dialog, "visible", false);
                return;
            }
            compare(dialog.page, data.after);
            if (data.after === "glncodeprompt") {
                // Back to the entry with the typed values.
                compare(dialogPart("glnField").text, "7601000000017");
                compare(dialogPart("codeField").text, "ABC123");
            }
        }

        function test_brokenCredentialIsRepaired() {
            openProfile(0);
            var sound = rowOf(page.credentialsList, 0);
            var broken = rowOf(page.credentialsList, 1);
            verify(!findChild(sound, "brokenMessage").visible);
            compare(findChild(sound, "organizationName").text, "Practice A");
            verify(!findChild(sound, "repairButton").visible);
            var message = findChild(broken, "brokenMessage");
            verify(message.visible);
            compare(message.text, "Organization missing");
            verify(Qt.colorEqual(message.color, "red"));
            verify(!findChild(broken, "organizationName").parent.visible);
            save("myv-broken");

            testSupport.clear();
            mouseClick(findChild(broken, "repairButton"));
            tryCompare(dialog, "opened", true);
            compare(dialog.page, "workingscreen");
            compare(dialog.oid, "p-1");
            compare(onlyActionOf("START_REPAIR"), { profileId: "p-1", credentialId: "broken" });

            serviceReports.registrationCredentialId("broken");
            serviceReports.organizations({ "org-1": "Practice A" });
            serviceReports.registrationPage("workingscreen");
            serviceReports.registrationPage("organizationprompt");
            compare(dialog.page, "organizationprompt");
            chooseOrganization(0);
            mouseClick(dialogPart("organizationContinueButton"));
            compare(dialog.page, "final");
            compare(onlyActionOf("SET_MYV_ORG_IN_PROFILE"),
                    { profileId: "p-1", credentialId: "broken", gln: "",
                      myvOrganizationId: "org-1", myvOrganizationName: "Practice A" });
        }

        function test_contextMenuOffersOnlyDelete() {
            verify(!applicationModel.isWinOS);
            openProfile(0);
            var menu = pagePart("contextMenu");
            mouseClick(rowOf(page.credentialsList, 1), 60, 20, Qt.RightButton);
            tryCompare(menu, "opened", true);
            compare(menu.count, 1);
            compare(menu.itemAt(0).text, "Delete");
            save("myv-context-menu");
            mouseClick(menu.itemAt(0));
            var confirmation = pagePart("deleteConfirmation");
            tryCompare(confirmation, "opened", true);
            testSupport.clear();
            mouseClick(confirmation.standardButton(Dialog.Yes));
            compare(onlyActionOf("DELETE_PROFILE_CREDENTIAL"), { profileId: "p-1", credentialId: "broken" });
            compare(page.credentialsList.count, 1);
        }

        function test_hintOverAnEmptyCredentialList() {
            openProfile(1);
            var hint = pagePart("emptyCredentialsHint");
            verify(hint.visible);
            compare(hint.text, "Add a credential to access " + Deployment.myvServiceDisplayName + " with this profile.");
            save("myv-no-credentials");
            mouseClick(pagePart("backControl"));
            openProfile(0);
            verify(!hint.visible);
        }

        function test_importIsHiddenAndItsPasswordMasked() {
            openProfile(0);
            verify(!pagePart("importButton").visible);
            var passwordDialog = pagePart("importPasswordDialog");
            page.importCurrentOid = "p-1";
            page.importCurrentFilePath = "file:///tmp/identity.p12";
            serviceReports.importPasswordAsked("p-1");
            tryCompare(passwordDialog, "opened", true);
            var field = pagePart("passwordField", passwordDialog.contentItem);
            compare(field.echoMode, TextInput.Password);
            compare(field.text, "");
            typeInto(field, "secret");
            compare(field.displayText.indexOf("secret"), -1);
            save("myv-import-password");
            // The import finished elsewhere closes the dialog.
            serviceReports.importFinished("p-1");
            tryCompare(passwordDialog, "visible", false);
            serviceReports.importPasswordAsked("p-1");
            tryCompare(passwordDialog, "opened", true);
            compare(field.text, "", "the field is emptied on opening");
            typeInto(field, "secret");
            testSupport.clear();
            passwordDialog.accept();
            var imported = onlyActionOf("IMPORT_CREDENTIALS_FROM_FILE");
            compare(imported.profileId, "p-1");
            compare(imported.filePath, "/tmp/identity.p12");
            compare(imported.password, "secret");
            serviceReports.importFinished("p-1");
        }

        // A refused import says why, once the password dialog has closed.
        function test_refusedImportSaysWhy() {
            openProfile(0);
            var passwordDialog = pagePart("importPasswordDialog");
            var refusedDialog = pagePart("importRefusedDialog");
            page.importCurrentOid = "p-1";
            page.importCurrentFilePath = "file:///tmp/nogln.p12";
            serviceReports.importPasswordAsked("p-1");
            tryCompare(passwordDialog, "opened", true);
            passwordDialog.accept();
            var reason = "The certificate in the file names no GLN, so it cannot serve as a credential.";
            serviceReports.importRefused("p-1", reason);
            serviceReports.importFinished("p-1");
            tryCompare(refusedDialog, "opened", true);
            verify(!passwordDialog.visible);
            compare(refusedDialog.contentItem.objectName, "importRefusedReason");
            compare(refusedDialog.contentItem.text, reason);
            save("myv-import-refused");
            refusedDialog.accept();
            tryCompare(refusedDialog, "visible", false);
        }
    }
}
