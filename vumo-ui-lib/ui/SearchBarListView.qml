import QtQuick 2.15
import QtQuick.Controls 2.15
import Style 1.0

// The matches, grouped under a header per source. The highlighted row is the
// one the input line suggests and that Return takes.
FocusScope {
    id: root

    property alias model: sorted.model
    property alias currentIndex: list.currentIndex
    readonly property alias filteredCount: sorted.count
    readonly property alias selected: list.selected
    readonly property alias selectedId: list.selectedId

    signal submitted()

    function moveUp() {
        list.decrementCurrentIndex()
    }

    function moveDown() {
        list.incrementCurrentIndex()
    }

    width: 200

    Rectangle {
        anchors.fill: parent
        color: "#F3F4F7"
    }

    ListView {
        id: list
        objectName: "matchList"

        readonly property string selected: currentIndex >= 0 && currentItem ? currentItem.displayName : ""
        readonly property string selectedId: currentIndex >= 0 && currentItem ? currentItem.oid : ""

        anchors.fill: parent
        focus: true
        clip: true
        keyNavigationEnabled: true
        keyNavigationWraps: true
        boundsBehavior: Flickable.StopAtBounds

        ScrollBar.vertical: ScrollBar {}

        model: SortFilterModel {
            id: sorted
            pass: function (item) { return true }
            lessThan: function (left, right) { return left.source < right.source }

            delegate: Rectangle {
                id: row
                readonly property string displayName: model.displayName
                readonly property string oid: model.oid
                readonly property bool lastOfSection: ListView.nextSection !== ListView.section

                width: ListView.view.width
                height: lastOfSection ? 40 : 25
                color: ListView.isCurrentItem ? Style.searchList.itemBackgroundHighlightedColor
                                              : Style.searchList.itemBackgroundColor

                Label {
                    x: 7
                    width: parent.width - 14
                    height: 25
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    text: row.displayName
                    font: Style.searchList.itemFont
                    color: row.ListView.isCurrentItem ? Style.searchList.itemTextHighlightedColor
                                                      : Style.searchList.itemTextColor
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: list.currentIndex = index
                    onDoubleClicked: {
                        list.currentIndex = index
                        root.submitted()
                    }
                }
            }
        }

        section.property: "source"
        section.criteria: ViewSection.FullString
        section.delegate: Rectangle {
            width: ListView.view.width
            height: 25
            color: Style.searchList.sectionBackgroundColor

            Label {
                objectName: "sectionHeader"
                x: 7
                width: parent.width - 14
                height: parent.height
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                text: section
                font: Style.searchList.sectionHeadFont
                color: Style.searchList.sectionHeadColor
            }
        }

        Keys.onReturnPressed: root.submitWhenChosen()
        Keys.onEnterPressed: root.submitWhenChosen()
    }

    function submitWhenChosen() {
        if (list.currentIndex >= 0 || list.count === 1)
            submitted()
    }
}
