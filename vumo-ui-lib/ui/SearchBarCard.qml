import QtQuick 2.15
import QtQuick.Controls 2.15
import Style 1.0

// One tab: an icon, a name, a menu mark and a close mark. An active tab
// stands above its resting place, which is behind the search bar.
Item {
    id: root

    property string text
    property url iconSource
    // A longer name is cut at the right; the whole name shows as a tooltip.
    property int maxTextWidth: 240
    readonly property bool active: text !== ""

    signal closed()

    height: 45
    width: label.width + closeMark.width + icon.width + 70
    y: active ? -height : 0
    visible: y !== 0

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: Style.tabs.backgroundColor
    }

    Row {
        x: 15
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Image {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            sourceSize: Qt.size(18, 18)
            source: root.iconSource
        }

        Label {
            id: label
            objectName: "tabText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.maxTextWidth)
            elide: Text.ElideRight
            text: root.text
            font: Style.tabs.textFont
            color: Style.tabs.textColor

            HoverHandler {
                id: labelHover
            }

            ToolTip {
                objectName: "tabToolTip"
                text: root.text
                visible: label.truncated && labelHover.hovered
                width: Math.min(implicitWidth, 360)
            }
        }

        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: "svg/contextcard-menu.svg"
        }
    }

    ButtonIcon {
        id: closeMark
        objectName: "closeMark"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 5
        anchors.rightMargin: 5
        height: 8
        iconSource: "svg/contextcard-close.svg"
        focusPolicy: Qt.NoFocus
        onClicked: root.closed()
    }
}
