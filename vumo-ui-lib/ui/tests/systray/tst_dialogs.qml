import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

// The shared dialogs the service pages open, and the discover page.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    TrayTestCase {
        name: "Dialogs"
        popup: loader.item

        function create(file, properties) {
            var component = Qt.createComponent("qrc:/ui/" + file);
            compare(component.status, Component.Ready, component.errorString());
            var object = component.createObject(popup.contentItem, properties);
            verify(object, file + " is created");
            return object;
        }

        function init() {
            show();
        }

        function cleanup() {
            hide();
        }

        function test_fileDialogStartsInTheDocumentsAndHandsOnTheChoice() {
            var dialog = create("SysTrayFileDialog.qml", { title: "Import" });
            compare(String(dialog.folder), String(testSupport.documentsFolder));
            var accepted = 0;
            dialog.accepted.connect(function () { ++accepted; });
            dialog.accept();
            compare(accepted, 1);
            dialog.destroy();
        }

        function test_confirmationDialogHasNoCloseIcon_data() {
            return [
                { tag: "without buttons", buttons: Dialog.NoButton, picture: "confirmation-dialog-plain" },
                { tag: "Yes and No", buttons: Dialog.Yes | Dialog.No, picture: "confirmation-dialog-buttons" },
            ];
        }

        function test_confirmationDialogHasNoCloseIcon(data) {
            var dialog = create("SysTrayConfirmationDialog.qml", {
                title: "Replace credential",
                contentText: "The profile already holds a credential of this service.",
                standardButtons: data.buttons,
                modal: true
            });
            dialog.open();
            tryCompare(dialog, "opened", true);
            compare(dialog.contentItem.text, "The profile already holds a credential of this service.");
            compare(dialog.footer.visible, data.buttons !== Dialog.NoButton);
            verify(!dialog.allowClose);
            verify(Qt.colorEqual(dialog.background.color, dialog.palette.window));
            compare(dialog.padding, 12);
            compare(dialog.x, Math.round((popup.width - dialog.width) / 2));
            save(data.picture);
            dialog.close();
            dialog.destroy();
        }

        function test_discoverPage() {
            var page = create("SysTrayDiscoverPage.qml", {});
            compare(page.width, 380);
            compare(page.height, 200);
            grabImage(page).save(testSupport.screenshotDir + "/discover-page.png");
            page.destroy();
        }
    }
}
