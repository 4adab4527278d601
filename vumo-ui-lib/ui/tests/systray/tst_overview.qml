import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import ch.orlaxe.vumo 1.0

// The profiles overview: creating, renaming and deleting profiles, and the
// credential counts of an expanded profile.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    TrayTestCase {
        name: "Overview"
        popup: loader.item

        readonly property var allServices: [Deployment.myvServiceKey, "VeKa", "ADSwiss-eZuweisung", "MediWinCB"]

        function entry(row) {
            var list = part("profileList");
            // Rows removed or added while hidden reach the list's items only
            // when it lays them out.
            list.forceLayout();
            tryVerify(function () { return list.itemAtIndex(row) !== null; });
            return list.itemAtIndex(row);
        }

        function entryPart(row, name) {
            var found = findChild(entry(row), name);
            verify(found, name + " of row " + row);
            return found;
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i]);
        }

        function openDialog(opener) {
            mouseClick(opener);
            var dialog = part("profileDialog");
            tryCompare(dialog, "opened", true);
            var field = part("profileNameField");
            tryVerify(function () { return field.activeFocus; });
            return dialog;
        }

        function clickButton(dialog, button) {
            var target = dialog.standardButton(button);
            verify(target);
            mouseClick(target);
            tryCompare(dialog, "visible", false);
        }

        function init() {
            testSupport.clearProfiles();
            applicationModel.availableServices = allServices;
            show();
            testSupport.clear();
        }

        function cleanup() {
            part("profileDialog").close();
            part("deleteConfirmation").close();
            hide();
        }

        function test_hintShowsOnlyWithoutProfiles() {
            var hint = part("emptyHint");
            tryCompare(hint, "visible", true);
            compare(hint.width, 0.7 * part("overviewPage").width);
            save("overview-empty");
            testSupport.addProfile("p-1", "Dr A", []);
            tryCompare(hint, "visible", false);
            testSupport.removeProfile("p-1");
            tryCompare(hint, "visible", true);
        }

        function test_newProfileSavesTheTypedName_data() {
            return [
                { tag: "a name", typed: "Dr A" },
                // Handed on as typed; the controllers decide.
                { tag: "no name", typed: "" },
            ];
        }

        function test_newProfileSavesTheTypedName(data) {
            // A former edit leaves nothing behind in the field.
            testSupport.addProfile("p-1", "Dr Old", []);
            var dialog = openDialog(entryPart(0, "editIcon"));
            clickButton(dialog, Dialog.Cancel);
            testSupport.clear();

            dialog = openDialog(part("newProfileButton"));
            compare(dialog.title, "New Profile");
            compare(part("profileNameField").text, "");
            compare(part("profileNameField").placeholderText, "Enter profile name");
            compare(dialog.width, 250);
            compare(dialog.height, 150);
            typeText(data.typed);
            if (data.typed === "Dr A")
                save("profile-dialog-create");
            clickButton(dialog, Dialog.Save);
            compare(testSupport.actions(), [{ type: "CREATE_PROFILE", payload: { gln: "", name: data.typed } }]);
        }

        function test_editRenamesTheProfileByItsId() {
            testSupport.addProfile("p-1", "Dr A", []);
            testSupport.addProfile("p-2", "Dr B", []);
            var dialog = openDialog(entryPart(1, "editIcon"));
            compare(dialog.title, "Edit Profile");
            var field = part("profileNameField");
            compare(field.text, "Dr B");
            compare(field.selectedText, "Dr B");
            save("profile-dialog-edit");
            // Typing replaces the selected name.
            typeText("Dr C");
            clickButton(dialog, Dialog.Save);
            compare(testSupport.actions(), [{ type: "UPDATE_PROFILE_NAME", payload: { id: "p-2", name: "Dr C" } }]);
        }

        function test_cancelSendsNothing() {
            testSupport.addProfile("p-1", "Dr A", []);
            var dialog = openDialog(entryPart(0, "editIcon"));
            typeText("x");
            clickButton(dialog, Dialog.Cancel);
            dialog = openDialog(part("newProfileButton"));
            typeText("Dr A");
            clickButton(dialog, Dialog.Cancel);
            compare(testSupport.actions(), []);
        }

        function test_deleteOnlyAfterYes() {
            testSupport.addProfile("p-1", "Dr A", []);
            testSupport.addProfile("p-2", "Dr B", []);
            var confirmation = part("deleteConfirmation");

            mouseClick(entryPart(1, "deleteIcon"));
            tryCompare(confirmation, "opened", true);
            compare(confirmation.title, "Confirm Delete");
            compare(confirmation.contentText,
                    "Are you sure you want to delete the profile? All contained credentials will be deleted.");
            compare(confirmation.width, 250);
            compare(confirmation.height, 180);
            save("delete-confirmation");
            clickButton(confirmation, Dialog.No);
            compare(testSupport.actions(), []);

            mouseClick(entryPart(1, "deleteIcon"));
            tryCompare(confirmation, "opened", true);
            clickButton(confirmation, Dialog.Yes);
            compare(testSupport.actions(), [{ type: "DELETE_PROFILE", payload: "p-2" }]);
        }

        function test_expandedProfileCountsItsCredentialsPerOfferedService() {
            testSupport.addProfile("p-1", "Dr A", ["VeKa", "ADSwiss", "ADSwiss"]);
            var details = entryPart(0, "entryDetails");
            verify(!details.visible);
            mouseClick(entryPart(0, "entryHeader"));
            verify(details.visible);
            compare(entry(0).state, "expanded");

            var counts = [
                { key: Deployment.myvServiceKey, text: "0 credential" },
                { key: "VeKa", text: "1 credential" },
                { key: "ADSwiss-eZuweisung", text: "2 credentials" },
            ];
            counts.forEach(function (expected) {
                var row = entryPart(0, "count-" + expected.key);
                verify(row.visible, expected.key);
                compare(findChild(row, "countText").text, expected.text);
            });
            save("overview-expanded");

            // Services not offered are left out.
            applicationModel.availableServices = ["VeKa"];
            verify(!entryPart(0, "count-" + Deployment.myvServiceKey).visible);
            verify(entryPart(0, "count-VeKa").visible);
            verify(!entryPart(0, "count-ADSwiss-eZuweisung").visible);

            // A later report of the profile updates the counts.
            testSupport.addProfile("p-1", "Dr A", ["VeKa", "VeKa"]);
            tryCompare(findChild(entryPart(0, "count-VeKa"), "countText"), "text", "2 credentials");

            mouseClick(entryPart(0, "entryHeader"));
            compare(entry(0).state, "collapsed");
            verify(!entryPart(0, "entryDetails").visible);
        }

        function test_headerBandFollowsHoverAndExpansion() {
            testSupport.addProfile("p-1", "Dr A", []);
            testSupport.addProfile("p-2", "Dr B", []);
            var header = entryPart(0, "entryHeader");
            mouseMove(entryPart(1, "entryHeader"), 5, 5);
            verify(Qt.colorEqual(header.color, "white"));
            mouseMove(header, 5, 5);
            tryVerify(function () { return Qt.colorEqual(header.color, "#EFEFEF"); });
            save("overview-hovered");
            mouseClick(header, 5, 5);
            mouseMove(entryPart(1, "entryHeader"), 5, 5);
            // Expanded, it keeps the band.
            tryVerify(function () { return Qt.colorEqual(entryPart(1, "entryHeader").color, "#EFEFEF"); });
            verify(Qt.colorEqual(header.color, "#EFEFEF"));
            compare(part("profileList").currentIndex, 0);
        }
    }
}
