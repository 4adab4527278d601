import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Style 1.0
import "qrc:/ui" as Ui

// Every control of the style in each of its states, saved as pictures for
// review. Run in a real window.
Rectangle {
    id: root
    width: 1000
    height: 640
    color: Style.sysTray.page.backgroundColor

    component Caption: Text {
        font: Style.sysTray.page.listItemFont
        color: Style.sysTray.page.textColor
        width: 130
    }

    Column {
        x: 20
        y: 20
        spacing: 14

        Row {
            spacing: 10
            Caption { text: "Button" }
            Button { id: normalButton; text: "Normal" }
            Button { id: hoverButton; text: "Hovered" }
            Button { id: disabledButton; text: "Disabled"; enabled: false }
            Button { text: "Flat"; flat: true }
            Button { text: "Checked"; checkable: true; checked: true }
            Button { text: "Highlighted"; highlighted: true }
            Button { text: "Focus"; focus: true; focusPolicy: Qt.StrongFocus; Component.onCompleted: forceActiveFocus(Qt.TabFocusReason) }
        }

        Row {
            spacing: 10
            Caption { text: "ButtonIcon" }
            Ui.ButtonIcon { id: plainIcon; iconSource: "qrc:/ui/svg/edit_button.svg" }
            Ui.ButtonIcon { id: hoverIcon; iconSource: "qrc:/ui/svg/bin_buton.svg" }
            Ui.ButtonIcon { id: pressIcon; iconSource: "qrc:/ui/svg/repair_button.svg" }
            Ui.ButtonIcon { iconSource: "qrc:/ui/svg/enter_button.svg"; sizeEffectEnabled: false }
        }

        Row {
            spacing: 10
            Caption { text: "CheckBox" }
            CheckBox { text: "Checked"; checked: true }
            CheckBox { text: "Unchecked" }
            CheckBox { text: "Partially"; tristate: true; checkState: Qt.PartiallyChecked }
            CheckBox { text: "Disabled"; enabled: false; checked: true }
            CheckBox { checked: true }
        }

        Row {
            spacing: 10
            Caption { text: "RadioButton" }
            RadioButton { text: "Checked"; checked: true }
            RadioButton { text: "Unchecked" }
            RadioButton { id: pressRadio; text: "Pressed" }
            RadioButton { text: "Disabled"; enabled: false }
        }

        Row {
            spacing: 10
            Caption { text: "TextField" }
            TextField { placeholderText: "Placeholder" }
            TextField { text: "7601000000000"; validator: RegularExpressionValidator { regularExpression: /[0-9]{13}/ } }
            TextField { text: "76010a"; validator: RegularExpressionValidator { regularExpression: /[0-9]{13}/ } }
            TextField { id: selectedField; text: "Selected text" }
        }

        Row {
            spacing: 10
            Caption { text: "BusyIndicator" }
            BusyIndicator { running: true }
        }

        Row {
            spacing: 10
            Caption { text: "ToolTip" }
            Button {
                id: tipButton
                text: "Hover for tip"
                ToolTip { id: tip; text: "Delete profile"; delay: 100 }
            }
        }

        Row {
            spacing: 10
            Caption { text: "Menu" }
            Button {
                id: menuButton
                text: "Open menu"
                Menu {
                    id: menu
                    y: menuButton.height
                    MenuItem { text: "Plain" }
                    MenuItem { text: "Checkable"; checkable: true; checked: true }
                    MenuItem { id: highlightedItem; text: "Highlighted" }
                    Menu { title: "Sub-menu"; MenuItem { text: "Inside" } }
                }
            }
        }
    }

    Dialog {
        id: dialog
        title: "Delete profile"
        contentText: "Are you sure you want to delete the profile? The credentials of the profile are deleted with it."
        width: 320
        modal: true
        standardButtons: Dialog.Yes | Dialog.No
    }

    Dialog {
        id: fixedDialog
        title: "Working"
        contentText: "This dialog cannot be closed and has no buttons."
        width: 320
        allowClose: false
    }

    Dialog {
        id: singleDialog
        title: "Done"
        contentText: "One button, at the right and half as wide."
        width: 320
        standardButtons: Dialog.Ok
    }

    Popup {
        id: popup
        width: 260
        height: 120
        modal: true
        contentItem: Text {
            text: "A popup of the style."
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Style.sysTray.page.textColor
        }
    }

    // The icons of the tree, on a page of their own.
    Rectangle {
        id: iconSheet
        anchors.fill: parent
        visible: false
        color: "#C8D3E0"

        Flow {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
            Repeater {
                model: galleryIcons
                Column {
                    width: 110
                    spacing: 2
                    Image { source: modelData; anchors.horizontalCenter: parent.horizontalCenter }
                    Text {
                        width: parent.width
                        text: String(modelData).replace(/^.*\//, "")
                        font.pixelSize: 9
                        elide: Text.ElideMiddle
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }
        }
    }

    TestCase {
        name: "Gallery"
        when: windowShown

        function save(name) {
            waitForRendering(root);
            var image = grabImage(root);
            // Throws when the picture cannot be written.
            image.save(galleryDir + "/" + name + ".png");
            return image;
        }

        function pixelOf(image, item) {
            var point = item.mapToItem(root, 5, 5);
            return image.pixel(Math.round(point.x), Math.round(point.y));
        }

        function open(popupItem, name) {
            popupItem.open();
            tryCompare(popupItem, "opened", true);
            save(name);
            popupItem.close();
            tryCompare(popupItem, "visible", false);
        }

        function test_gallery() {
            selectedField.select(0, 8);
            mouseMove(hoverButton, 10, 10);
            tryCompare(hoverButton, "hovered", true);
            var image = save("controls");
            // Drawn in a real window with the style's colours.
            verify(Qt.colorEqual(pixelOf(image, normalButton), "#244D7F"), String(pixelOf(image, normalButton)));
            verify(Qt.colorEqual(pixelOf(image, hoverButton), "#5A87C5"), String(pixelOf(image, hoverButton)));
            verify(Qt.colorEqual(pixelOf(image, disabledButton), "#B2B2B2"), String(pixelOf(image, disabledButton)));

            mouseMove(hoverIcon, hoverIcon.width / 2, hoverIcon.height / 2);
            tryCompare(hoverIcon, "hovered", true);
            save("buttonicon-hovered");
            mousePress(pressIcon, pressIcon.width / 2, pressIcon.height / 2);
            save("buttonicon-pressed");
            mouseRelease(pressIcon, pressIcon.width / 2, pressIcon.height / 2);

            mousePress(pressRadio, 10, pressRadio.height / 2);
            save("radiobutton-pressed");
            mouseRelease(pressRadio, 10, pressRadio.height / 2);

            mouseMove(tipButton, 10, 10);
            tryCompare(tip, "visible", true);
            save("tooltip");
            mouseMove(root, root.width - 5, root.height - 5);
            tryCompare(tip, "visible", false);

            menu.open();
            tryCompare(menu, "opened", true);
            highlightedItem.highlighted = true;
            save("menu");
            menu.close();
            tryCompare(menu, "visible", false);

            open(dialog, "dialog");
            open(fixedDialog, "dialog-without-close-and-buttons");
            open(singleDialog, "dialog-single-button");
            open(popup, "popup");

            iconSheet.visible = true;
            save("icons");
            iconSheet.visible = false;
        }
    }
}
