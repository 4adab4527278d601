import QtQuick 2.15
import QtQuick.Controls 2.15
import Style 1.0

// A line of a details page; a line without text takes no room. A line
// longer than its room is cut at the right and shows the whole text as a
// tooltip.
Label {
    id: line

    property bool bold: false
    property real maxWidth: 330

    visible: text !== ""
    width: Math.min(implicitWidth, maxWidth)
    elide: Text.ElideRight
    font: bold ? Style.patientDetails.detailsTextFontBold : Style.patientDetails.detailsTextFont
    color: Style.patientDetails.detailsTextColor

    HoverHandler {
        id: hover
    }

    ToolTip {
        text: line.text
        visible: line.truncated && hover.hovered
        width: Math.min(implicitWidth, 360)
    }
}
