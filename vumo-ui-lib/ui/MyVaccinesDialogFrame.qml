import QtQuick 2.15
import QtQuick.Controls 2.15

// The frame of the vaccination-record dialogs: a title bar with a close
// mark, and below it the dialog's own content.
Item {
    id: root

    property string title
    default property alias content: body.data

    signal closeClicked()

    Rectangle {
        id: titleBar
        width: parent.width
        height: 33
        radius: 4
        color: "#5A87C5"

        // Square lower corners: only the dialog's top is rounded.
        Rectangle {
            y: parent.height - parent.radius
            width: parent.width
            height: parent.radius
            color: parent.color
        }

        Label {
            objectName: "dialogTitle"
            x: 12
            width: parent.width - 50
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: root.title
            color: "white"
            font.bold: true
            font.pixelSize: 12
        }

        ButtonIcon {
            objectName: "closeDialogButton"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            iconSource: "svg/button_close_dialog.svg"
            hoverEnabled: false
            focusPolicy: Qt.NoFocus
            onClicked: root.closeClicked()
        }
    }

    Item {
        id: body
        y: titleBar.height
        width: parent.width
        height: parent.height - titleBar.height
    }
}
