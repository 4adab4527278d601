import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.3
import Style 1.0

// Adds a ZSR number to a profile: typed by the user, or found by a GLN
// search; the holder's name is looked up once the ZSR is complete.
Popup {
    id: dialog

    property string suggestedZsr
    property string foundName
    property bool zsrFound: false
    property bool searchFinished: false
    // The profile the ZSR goes to.
    property string oid
    readonly property alias zsr: zsrField.text

    readonly property string zsrPattern: "X000000"

    // Starts from empty fields and an emptied search.
    function addZsr(profileId) {
        oid = "";
        glnField.text = "";
        zsrField.text = "";
        sysTrayVekaController.clearZsrDialog();
        oid = profileId;
        open();
    }

    width: 325
    height: 250
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0

    onSuggestedZsrChanged: {
        if (suggestedZsr !== "")
            zsrField.text = suggestedZsr;
    }

    background: Rectangle {
        color: "white"
        radius: 4
    }

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 33
            color: "#5A87C5"
            radius: 3

            // Squares off the lower corners, so only the top is rounded.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.height / 2
                color: parent.color
            }

            Label {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Add credential to VeKa data center")
                color: "white"
                font.bold: true
                font.pixelSize: 12
            }

            ButtonIcon {
                objectName: "closeIcon"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                iconSource: "svg/button_close_dialog.svg"
                sizeEffectEnabled: false
                onClicked: dialog.close()
            }
        }

        Label {
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            wrapMode: Text.WordWrap
            text: qsTr("Please provide a ZSR or search by GLN.")
        }

        GridLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            columns: 3
            columnSpacing: 10

            Label {
                text: qsTr("GLN:")
            }

            TextField {
                id: glnField
                objectName: "glnField"
                Layout.fillWidth: true
                validator: RegExpValidator { regExp: /[0-9]{13}/ }
                inputMethodHints: Qt.ImhDigitsOnly
            }

            Button {
                objectName: "searchButton"
                text: qsTr("Search")
                enabled: glnField.acceptableInput
                onClicked: sysTrayVekaController.findZsrByGln(glnField.text)
            }

            Label {
                text: qsTr("ZSR:")
            }

            TextField {
                id: zsrField
                objectName: "zsrField"
                Layout.fillWidth: true
                validator: RegExpValidator { regExp: /[A-Z]{1}[0-9]{6}/ }

                // The name of a complete ZSR, typed or suggested.
                onAcceptableInputChanged: {
                    if (acceptableInput)
                        sysTrayVekaController.findNamebyZsr(text);
                }

                // What is still missing, in grey behind the typed text.
                Label {
                    objectName: "zsrMask"
                    x: zsrField.leftPadding
                    y: zsrField.topPadding
                    height: zsrField.height - zsrField.topPadding - zsrField.bottomPadding
                    verticalAlignment: zsrField.verticalAlignment
                    font: zsrField.font
                    color: "#aaa"
                    text: zsrField.text + dialog.zsrPattern.substring(zsrField.text.length)
                    z: -1
                }
            }

            Item {
                width: 1
                height: 1
            }
        }

        Label {
            objectName: "resultLabel"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            wrapMode: Text.WordWrap
            visible: dialog.searchFinished
            text: dialog.zsrFound ? qsTr("Add ZSR of %1.").arg(dialog.foundName) : qsTr("No ZSR found for this GLN.")
        }

        Item {
            Layout.fillHeight: true
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 50
            spacing: 25

            Button {
                objectName: "addButton"
                text: qsTr("Add")
                enabled: zsrField.acceptableInput
                onClicked: {
                    sysTrayVekaController.addZsr(dialog.oid, zsrField.text, dialog.foundName);
                    dialog.close();
                }
            }

            Button {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
        }
    }
}
