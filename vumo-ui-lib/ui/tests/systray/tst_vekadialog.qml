import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import ch.orlaxe.vumo 1.0

// The dialog that adds a ZSR number: empty on every opening, the ZSR field's
// pattern and mask, the name lookup of a complete ZSR, the GLN search and
// "Add" with the name found so far.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    ServicePageTestCase {
        name: "VekaDialog"
        popup: loader.item
        serviceKey: "VeKa"
        serviceRow: "vekaRow"

        property var dialog: null

        function init() {
            serviceReports.addProfile("p-1", "Dr A", []);
            openPage();
            openProfile(0);
            dialog = pagePart("addZsrDialog");
            openDialog();
        }

        function openDialog() {
            testSupport.clear();
            mouseClick(pagePart("addButton"));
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

        function test_everyOpeningStartsEmpty() {
            compare(actionTypes(), ["CLEAR_ZSR_DIALOG"]);
            compare(dialog.oid, "p-1");
            compare(dialog.width, 0.9 * dialog.parent.width);
            compare(dialog.height, 270);
            compare(dialogPart("zsrMask").text, "X000000");
            verify(!dialogPart("resultLabel").visible);
            save("veka-dialog");

            typeInto(dialogPart("glnField"), "7601000000017");
            mouseClick(dialogPart("searchButton"));
            serviceReports.zsrForGln("");
            typeInto(dialogPart("zsrField"), "A12");
            mouseClick(dialogPart("cancelButton"));
            tryCompare(dialog, "visible", false);

            openDialog();
            compare(actionTypes(), ["CLEAR_ZSR_DIALOG"]);
            compare(dialogPart("glnField").text, "");
            compare(dialogPart("zsrField").text, "");
            verify(!dialogPart("resultLabel").visible);
        }

        function test_zsrFieldTakesALetterAndSixDigits() {
            var field = dialogPart("zsrField");
            var add = dialogPart("addButton");
            typeInto(field, "aA12");
            compare(field.text, "A12");
            compare(dialogPart("zsrMask").text, "A120000");
            save("veka-mask");
            typeText("345");
            compare(field.text, "A12345");
            verify(!add.enabled);
            compare(actionsOf("ZSR_CREDENTIAL_DIALOG_GET_NAME_FROM_ZSR"), []);

            // A complete ZSR asks once for its holder's name.
            typeText("6");
            verify(add.enabled);
            compare(onlyActionOf("ZSR_CREDENTIAL_DIALOG_GET_NAME_FROM_ZSR"), "A123456");
            typeText("7");
            compare(field.text, "A123456");
            compare(actionsOf("ZSR_CREDENTIAL_DIALOG_GET_NAME_FROM_ZSR").length, 1);

            // Nothing found yet: "Add" passes an empty name.
            mouseClick(add);
            compare(onlyActionOf("ADD_ZSR_TO_PROFILE"), { profileId: "p-1", zsr: "A123456", name: "" });
            tryCompare(dialog, "visible", false);
        }

        function test_searchByGln() {
            var search = dialogPart("searchButton");
            verify(!search.enabled);
            typeInto(dialogPart("glnField"), "760100000001");
            verify(!search.enabled);
            typeText("7");
            verify(search.enabled);
            mouseClick(search);
            compare(onlyActionOf("ZSR_CREDENTIAL_DIALOG_GET_ZSR_FROM_GLN"), "7601000000017");

            // Nothing found: the field stays empty.
            serviceReports.zsrForGln("");
            var result = dialogPart("resultLabel");
            verify(result.visible);
            compare(result.text, "No ZSR found for this GLN.");
            compare(dialogPart("zsrField").text, "");
            save("veka-not-found");

            // Found: the field fills and asks once for the name.
            serviceReports.zsrForGln("B123456");
            compare(dialogPart("zsrField").text, "B123456");
            compare(onlyActionOf("ZSR_CREDENTIAL_DIALOG_GET_NAME_FROM_ZSR"), "B123456");
            serviceReports.nameForZsr("Dr House");
            compare(result.text, "Add ZSR of Dr House.");
            save("veka-found");

            mouseClick(dialogPart("addButton"));
            compare(onlyActionOf("ADD_ZSR_TO_PROFILE"), { profileId: "p-1", zsr: "B123456", name: "Dr House" });
        }
    }
}
