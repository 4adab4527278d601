import QtQuick 2.15
import QtQuick.Controls 2.15

// Chooses which of the practitioner's credentials with access opens the
// patient's dossier.
Popup {
    id: root

    property var model: []
    property string selectedName
    property string selectedOrgName
    property string selectedGln
    property string selectedOrgId

    signal accepted()

    // Opens with no credential chosen.
    function openDialog() {
        selectedName = ""
        selectedOrgName = ""
        selectedGln = ""
        selectedOrgId = ""
        open()
    }

    width: 380
    height: 300
    padding: 0
    focus: true

    background: Rectangle {
        color: "white"
        radius: 4
    }

    MyVaccinesDialogFrame {
        anchors.fill: parent
        title: qsTr("Open dossier")
        onCloseClicked: root.close()

        Label {
            x: 20
            y: 15
            text: qsTr("Select a credential:")
            font.pixelSize: 12
            color: "#244D7F"
        }

        ScrollView {
            x: 20
            y: 40
            width: parent.width - 40
            height: parent.height - 95
            clip: true

            Column {
                Repeater {
                    model: root.model
                    delegate: RadioButton {
                        objectName: "credentialChoice"
                        size: 18
                        text: qsTr("%1 - %2").arg(modelData.name).arg(modelData.orgName)
                        checked: root.selectedOrgId !== "" && root.selectedOrgId === modelData.orgId
                                 && root.selectedGln === modelData.gln
                        onClicked: {
                            root.selectedGln = modelData.gln || ""
                            root.selectedName = modelData.name || ""
                            root.selectedOrgName = modelData.orgName || ""
                            root.selectedOrgId = modelData.orgId || ""
                        }
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 15
            spacing: 10

            Button {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: root.close()
            }
            Button {
                objectName: "continueButton"
                text: qsTr("Continue")
                enabled: root.selectedOrgId !== "" && root.selectedGln !== ""
                onClicked: {
                    root.close()
                    root.accepted()
                }
            }
        }
    }
}
