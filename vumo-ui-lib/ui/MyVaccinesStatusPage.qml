import QtQuick 2.15
import QtQuick.Controls 2.15

// How a request to the vaccination-record service went: in progress, done
// or failed, with the service's message.
Item {
    id: root

    property string status
    property string statusMessage
    property string successText

    signal okClicked()
    signal backClicked()

    readonly property bool finished: status === "Success" || status === "Error"

    Column {
        x: 20
        y: 30
        width: parent.width - 40
        spacing: 15

        Label {
            objectName: "statusHeading"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.status === "Error" ? qsTr("Error")
                  : root.status === "Success" ? root.successText
                  : qsTr("In progress...")
            font.bold: true
            font.pixelSize: 14
            color: "#244D7F"
        }

        Label {
            objectName: "statusMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.width * 0.8
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            text: root.statusMessage
            font.pixelSize: 12
            color: "#244D7F"
        }
    }

    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 15
        spacing: 10

        Button {
            objectName: "backButton"
            visible: root.status === "Error"
            text: qsTr("Back")
            onClicked: root.backClicked()
        }
        Button {
            objectName: "okButton"
            visible: root.finished
            text: qsTr("Ok")
            onClicked: root.okClicked()
        }
    }
}
