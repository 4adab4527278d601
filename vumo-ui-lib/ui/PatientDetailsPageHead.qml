import QtQuick 2.15
import QtQuick.Controls 2.15
import Style 1.0

// The head of a details page: its icon and its title.
Rectangle {
    id: root

    property alias text: title.text
    property alias iconSource: icon.source

    width: parent ? parent.width : 405
    height: 55
    color: Style.patientDetails.sectionHeadBackgroundColor

    Image {
        id: icon
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        sourceSize: Qt.size(24, 24)
        visible: source != ""
    }

    Label {
        id: title
        objectName: "pageTitle"
        x: icon.visible ? icon.x + icon.width + 12 : 20
        width: parent.width - x - 20
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font: Style.patientDetails.detailsHeadFont
        color: Style.patientDetails.sectionHeadTextColor
    }
}
