import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Style 1.0

// One offered service in the services list; a click opens its page.
Rectangle {
    id: root

    property string headline
    property string subheadline
    property url iconSource

    signal clicked()

    width: 380
    height: 80
    color: "white"

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: root.color = "#EFEFEF"
        onExited: root.color = "white"
        onClicked: root.clicked()
    }

    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        anchors.leftMargin: 25
        anchors.rightMargin: 5
        spacing: 10

        Image {
            Layout.preferredWidth: 55
            Layout.preferredHeight: 55
            source: root.iconSource
            fillMode: Image.PreserveAspectFit
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Style.sysTray.separatorLineColor
        }

        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            Label {
                text: root.headline
                font.bold: true
                font.pixelSize: 12
                color: "#103157"
            }

            Label {
                text: root.subheadline
                font.pixelSize: 12
                color: "#103157"
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Style.sysTray.separatorLineColor
    }

    Image {
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        source: "svg/enter_button.svg"
    }
}
