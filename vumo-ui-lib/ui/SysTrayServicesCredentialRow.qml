import QtQuick 2.12
import QtQuick.Controls 2.12
import Style 1.0

// One credential on a service page: its lines on the left, its status items
// and the delete button on the right; lit while the pointer is over it.
Rectangle {
    id: row

    readonly property bool hovered: hover.hovered
    // The lines of the credential.
    default property alias lines: linesColumn.data
    // Items shown left of the delete button (status lamp, repair button).
    property alias statusItems: statusRow.data

    signal deleteClicked()
    signal contextMenuRequested(real x, real y)

    color: hovered ? Style.sysTray.page.listItemHighlightedBackgroundColor : "white"

    HoverHandler {
        id: hover
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: row.contextMenuRequested(eventPoint.position.x, eventPoint.position.y)
    }

    Column {
        id: linesColumn
        x: 30
        anchors.verticalCenter: parent.verticalCenter
        width: actions.x - x - 10
        spacing: 2
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 15
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Row {
            id: statusRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
        }

        ButtonIcon {
            objectName: "deleteButton"
            anchors.verticalCenter: parent.verticalCenter
            iconSource: "svg/bin_buton.svg"
            ToolTip {
                text: qsTr("Delete credential.")
            }
            onClicked: row.deleteClicked()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Style.sysTray.separatorLineColor
    }
}
