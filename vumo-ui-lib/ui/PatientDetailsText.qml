import QtQuick 2.15
import Style 1.0

// A line of a details page; a line without text takes no room.
Text {
    property bool bold: false

    visible: text !== ""
    font: bold ? Style.patientDetails.detailsTextFontBold : Style.patientDetails.detailsTextFont
    color: Style.patientDetails.detailsTextColor
}
