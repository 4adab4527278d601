import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import ch.orlaxe.vumo 1.0

// The dialog that adds an ADSwiss credential: its steps as the system reports
// them and as its buttons set them, the HIN identities, the authorization in
// the browser, the token and the GLN, and the cancel on every way out.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    ServicePageTestCase {
        name: "ADSwissDialog"
        popup: loader.item
        serviceKey: "ADSwiss-eZuweisung"
        serviceRow: "adSwissRow"

        readonly property var identities: [
            { name: "alice", active: true, authenticated: true },
            { name: "bob", active: true, authenticated: false },
            { name: "carol", active: false, authenticated: false }
        ]

        property var dialog: null

        function init() {
            // A dialog made now starts at the first step.
            serviceReports.adSwissState("contactingHin");
            serviceReports.addProfile("p-1", "Dr A", []);
            openPage();
            openProfile(0);
            mouseClick(pagePart("addButton"));
            dialog = pagePart("addSecretDialog");
            tryCompare(dialog, "opened", true);
        }

        function cleanup() {
            dialog.close();
            tryCompare(dialog, "visible", false);
            closePage();
        }

        function dialogPart(name) {
            return pagePart(name, dialog.contentItem);
        }

        function showProfileStep() {
            serviceReports.hinIdentities(identities);
            serviceReports.adSwissState("hinProfile");
            compare(dialog.step, "hinProfile");
        }

        // The state of the authorization request, from the opened page.
        function requestedState() {
            var urls = testSupport.openedUrls;
            compare(urls.length, 1, "the authorization page was opened");
            var match = /[?&]state=([^&]+)/.exec(urls[0]);
            verify(match, "the address carries a state");
            return match[1];
        }

        function showTokenStep() {
            showProfileStep();
            mouseClick(dialogPart("profileNextButton"));
            serviceReports.authCode("code-1", requestedState());
            mouseClick(dialogPart("authNextButton"));
            compare(dialog.step, "tokenGeneration");
        }

        function test_addOpensAtContactingHin() {
            compare(actionTypes(), ["START_ADSWISS_CREDENTIAL_DIALOG"]);
            compare(dialog.oid, "p-1");
            compare(dialog.step, "contactingHin");
            compare(dialog.width, 0.8 * page.width);
            var label = dialogPart("contactLabel");
            compare(label.text, "Contacting HIN client...");
            verify(Qt.colorEqual(label.color, "black"));
            save("adswiss-contacting");

            serviceReports.hinContactError("Connection refused");
            compare(label.text, "HIN client appears to not be running. Please start HIN client.");
            verify(Qt.colorEqual(label.color, "red"));
            save("adswiss-contact-error");

            showProfileStep();
            save("adswiss-profile");
        }

        function test_identityRowsAndActivation() {
            showProfileStep();
            var list = dialogPart("identityList");
            compare(list.count, 3);
            var names = [0, 1, 2].map(function (i) { return findChild(rowOf(list, i), "identityName").text; });
            compare(names, ["alice (active)", "bob", "carol"]);
            verify(!findChild(rowOf(list, 0), "activateButton").visible);
            var activate = findChild(rowOf(list, 1), "activateButton");
            verify(activate.visible);
            mouseClick(activate);
            compare(onlyActionOf("ACTIVATE_HIN_ID"), "bob");
            compare(dialog.step, "hinProfile");
        }

        function test_nextNeedsAnActiveIdentity() {
            serviceReports.hinIdentities([{ name: "bob", active: true, authenticated: false }]);
            serviceReports.adSwissState("hinProfile");
            var label = dialogPart("activeIdentityLabel");
            var next = dialogPart("profileNextButton");
            compare(label.text, "No active Id. Please activate one.");
            verify(Qt.colorEqual(label.color, "red"));
            verify(!next.enabled);
            serviceReports.hinClientError("Timeout");
            compare(label.text, "HIN client unavailable:\nTimeout");
            save("adswiss-no-identity");

            serviceReports.hinIdentities(identities);
            compare(label.text, "alice");
            verify(Qt.colorEqual(label.color, "darkgreen"));
            verify(next.enabled);
            mouseClick(next);
            compare(dialog.step, "hinAuthentication");
            verify(testSupport.openedUrls[0].indexOf("client_id=") > 0, testSupport.openedUrls[0]);
            requestedState();
            compare(actionTypes(), ["START_ADSWISS_CREDENTIAL_DIALOG"]);
        }

        function test_authorizationLeadsToTheToken() {
            showProfileStep();
            mouseClick(dialogPart("profileNextButton"));
            var status = dialogPart("authStatusLabel");
            var next = dialogPart("authNextButton");
            compare(status.text, "Wait for authorization...");
            verify(!next.enabled);

            // A repeated report of the profile step does not move it back.
            serviceReports.adSwissState("hinProfile");
            compare(dialog.step, "hinAuthentication");

            // An answer to another request is refused.
            serviceReports.authCode("stolen", "OTHERSTATE");
            verify(status.text.indexOf("Auth code error: ") === 0, status.text);
            verify(Qt.colorEqual(status.color, "red"));
            verify(!next.enabled);

            serviceReports.authCode("code-1", requestedState());
            compare(status.text, "Authentication received. Click next to continue.");
            verify(Qt.colorEqual(status.color, "darkgreen"));
            save("adswiss-authorized");
            mouseClick(next);
            var asked = onlyActionOf("GET_ADSWISS_ACCESS_TOKEN");
            // The sign-in's PKCE verifier goes along (its challenge is checked beside the controller).
            verify(/^[A-Za-z0-9_-]{43}$/.test(asked.codeVerifier), asked.codeVerifier);
            delete asked.codeVerifier;
            compare(asked, { profileId: "p-1", hinId: "alice", authCode: "code-1" });
            compare(dialog.step, "tokenGeneration");
            verify(dialogPart("tokenBusyIndicator").visible);
            verify(!dialogPart("addCredentialButton").enabled);
            save("adswiss-token-wait");

            serviceReports.accessToken("token-1", 30);
            verify(!dialogPart("tokenBusyIndicator").visible);
            compare(dialogPart("detailsLabel").text, "Fetching details...");
            serviceReports.hinDetails("alice", "7601000000017", "Dr House");
            compare(dialogPart("detailsLabel").text, "Add credential for:");
            compare(dialogPart("practitionerName").text, "Dr House");
            compare(dialogPart("glnPrompt").text, "Check your GLN and change if required:");
            compare(dialogPart("glnField").text, "7601000000017");
            save("adswiss-token");

            testSupport.clear();
            mouseClick(dialogPart("addCredentialButton"));
            var added = onlyActionOf("ADD_ADSWISS_SECRET_TO_PROFILE");
            compare(added.profileId, "p-1");
            compare(added.token, "token-1");
            compare(added.gln, "7601000000017");
            compare(added.hinId, "alice");
            compare(added.name, "Dr House");
            verify(added.expirationDate > new Date());
            tryCompare(dialog, "visible", false);
            compare(actionTypes(), ["ADD_ADSWISS_SECRET_TO_PROFILE", "CANCEL_ADSWISS_CREDENTIAL_DIALOG"]);
        }

        function test_glnFieldTakesThirteenDigits() {
            showTokenStep();
            serviceReports.accessToken("token-1", 30);
            serviceReports.hinDetails("alice", "---", "Dr House");
            var field = dialogPart("glnField");
            var add = dialogPart("addCredentialButton");
            compare(dialogPart("glnPrompt").text, "No GLN found, please provide one:");
            compare(field.text, "");
            verify(!add.enabled);

            typeInto(field, "76a01b");
            compare(field.text, "7601");
            typeText("00000001");
            compare(field.text.length, 12);
            verify(!add.enabled);
            typeText("9");
            verify(add.enabled);
            // The typed text stays when the details come again.
            serviceReports.hinDetails("alice", "7601000000024", "Dr House");
            compare(field.text, "7601000000019");
            save("adswiss-typed-gln");

            testSupport.clear();
            mouseClick(add);
            compare(onlyActionOf("ADD_ADSWISS_SECRET_TO_PROFILE").gln, "7601000000019");
        }

        function test_closingCancels_data() {
            return [
                { tag: "close icon", step: "contactingHin", button: "closeIcon" },
                { tag: "Cancel while contacting", step: "contactingHin", button: "contactCancelButton" },
                { tag: "Cancel on the identity", step: "hinProfile", button: "profileCancelButton" },
            ];
        }

        function test_closingCancels(data) {
            if (data.step === "hinProfile")
                showProfileStep();
            testSupport.clear();
            mouseClick(dialogPart(data.button));
            tryCompare(dialog, "visible", false);
            compare(actionTypes(), ["CANCEL_ADSWISS_CREDENTIAL_DIALOG"]);
        }

        // Names and errors come from the HIN client and the browser: shown
        // as they are, never read as markup, and never fetching an image.
        function test_outsideTextsArePlain_data() {
            var image = "<img src=\"http://127.0.0.1:" + testSupport.listenerPort + "/x.png\">";
            return [
                { tag: "bold-and-image", text: "<b>x</b>" + image, image: image },
                { tag: "entity", text: "Anna &amp; Co" },
                { tag: "right-to-left-marks", text: "\u202eanna\u202c \u200fMuster" },
                { tag: "200-characters", text: new Array(21).join("Abcdefghij"), long: true }
            ];
        }

        function test_outsideTextsArePlain(data) {
            serviceReports.hinIdentities([{ name: data.text, active: true, authenticated: true }]);
            serviceReports.adSwissState("hinProfile");
            var active = dialogPart("activeIdentityLabel");
            compare(active.text, data.text);
            compare(active.textFormat, Text.PlainText);
            var name = findChild(rowOf(dialogPart("identityList"), 0), "identityName");
            compare(name.text, data.text + " (active)");
            compare(name.textFormat, Text.PlainText);
            if (data.long)
                verify(name.truncated, "a long name is cut");

            mouseClick(dialogPart("profileNextButton"));
            serviceReports.authCodeError(data.text, requestedState());
            var status = dialogPart("authStatusLabel");
            compare(status.text, "Auth code error: " + data.text);
            compare(status.textFormat, Text.PlainText);
            save("markup-adswiss-" + data.tag);

            if (data.image) {
                // The same markup read as rich text does reach the listener:
                // whatever the dialog would have fetched came before it.
                var rich = Qt.createQmlObject("import QtQuick 2.15; Text { textFormat: Text.RichText }",
                                              dialog.contentItem);
                rich.text = data.text.replace("/x.png", "/rich.png");
                waitForRendering(rich);
                tryVerify(function () { return testSupport.requestsFor("/rich.png") > 0; }, 5000,
                          "rich text fetches its image");
                rich.destroy();
            }
            wait(0);
            compare(testSupport.requestsFor("/x.png"), 0);
        }
    }
}
