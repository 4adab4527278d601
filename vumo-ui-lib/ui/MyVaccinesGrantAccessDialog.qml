import QtQuick 2.15
import QtQuick.Controls 2.15

// Connects a dossier the vaccination-record service found for the patient:
// one of the practitioner's organisations asks for access to it.
Popup {
    id: root

    property var model: []
    property var context
    property string patientId
    property string selectedOrgName
    property string selectedOrgId
    // 1: choose the organisation, 2: how the request goes.
    property int page: 1

    readonly property string status: context ? context.myVaccinesGrantAccessDialogModel.state : ""
    readonly property string statusMessage: context ? context.myVaccinesGrantAccessDialogModel.statusMessage : ""

    signal accepted()

    // Opens on the choice, with the organisation chosen last time.
    function start() {
        page = 1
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
        title: qsTr("Grant access to dossier")
        onCloseClicked: root.close()

        Item {
            objectName: "selectionPage"
            anchors.fill: parent
            visible: root.page === 1

            Label {
                x: 20
                y: 15
                text: qsTr("Select organization:")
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
                            objectName: "organizationChoice"
                            size: 18
                            text: modelData.orgName || ""
                            checked: root.selectedOrgId !== "" && root.selectedOrgId === modelData.orgId
                            onClicked: {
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
                    enabled: root.selectedOrgId !== ""
                    onClicked: {
                        root.accepted()
                        root.page = 2
                    }
                }
            }
        }

        MyVaccinesStatusPage {
            objectName: "statusPage"
            anchors.fill: parent
            visible: root.page === 2
            status: root.status
            statusMessage: root.statusMessage
            successText: qsTr("Access granted.")
            onOkClicked: root.close()
            onBackClicked: root.page = 1
        }
    }
}
