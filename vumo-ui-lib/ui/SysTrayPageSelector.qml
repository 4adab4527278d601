import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A row of page names with a bar under the current one that slides to the
// next chosen, and the current page's icon at the right.
RowLayout {
    id: root

    property font font
    property color textColor: "#103157"
    property color indicatorColor: "#4B83C0"

    property alias model: grid.model
    property alias currentIndex: grid.currentIndex
    property alias currentItem: grid.currentItem

    height: 40
    spacing: 0

    GridView {
        id: grid
        objectName: "selectorGrid"
        Layout.fillWidth: true
        Layout.fillHeight: true
        cellWidth: 70
        cellHeight: height
        interactive: false
        focus: true
        highlightFollowsCurrentItem: true
        highlightMoveDuration: 100

        highlight: Rectangle {
            color: "transparent"

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                color: root.indicatorColor
            }
        }

        delegate: Item {
            readonly property string iconSource: model.iconSource

            // The cell is as wide as its text, so the bar underlines the text.
            width: entryText.x + entryText.implicitWidth
            height: grid.cellHeight

            Label {
                id: entryText
                x: 3
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                text: model.name
                color: root.textColor
                font: root.font
            }

            MouseArea {
                anchors.fill: parent
                onClicked: grid.currentIndex = index
            }
        }
    }

    Image {
        objectName: "selectorIcon"
        Layout.alignment: Qt.AlignVCenter
        source: grid.currentItem ? grid.currentItem.iconSource : ""
    }
}
