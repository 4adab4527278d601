import QtQuick 2.12
import QtQuick.Controls 2.15
import Style 1.0

// The head of a service page: the back control on the left, the service's
// title, subtitle and logo on the right.
Rectangle {
    id: header

    property string title
    property string subtitle
    property url logoSource
    // 0 keeps the logo's own width.
    property int logoWidth: 0

    signal backClicked()

    height: 45
    color: Style.sysTray.servicesPage.headBackgroundColor

    MouseArea {
        id: backControl
        objectName: "backControl"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: backRow.width + 20
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: header.backClicked()

        Row {
            id: backRow
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Image {
                objectName: "backImage"
                anchors.verticalCenter: parent.verticalCenter
                source: backControl.containsMouse ? "svg/arrow_back_dark.svg" : "svg/arrow_back.svg"
            }

            Label {
                objectName: "backLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Back")
                color: backControl.containsMouse ? "#244D7F" : "white"
                font.pixelSize: 12
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Column {
            anchors.verticalCenter: parent.verticalCenter

            Label {
                objectName: "serviceTitle"
                anchors.right: parent.right
                text: header.title
                font.bold: true
                font.pixelSize: 12
                color: "#244D7F"
            }

            Label {
                objectName: "serviceSubtitle"
                anchors.right: parent.right
                text: header.subtitle
                font.pixelSize: 9
                color: "white"
            }
        }

        Image {
            objectName: "serviceLogo"
            anchors.verticalCenter: parent.verticalCenter
            source: header.logoSource
            width: header.logoWidth > 0 ? header.logoWidth : implicitWidth
            height: header.logoWidth > 0 && implicitWidth > 0 ? implicitHeight * header.logoWidth / implicitWidth
                                                              : implicitHeight
            fillMode: Image.PreserveAspectFit
        }
    }
}
