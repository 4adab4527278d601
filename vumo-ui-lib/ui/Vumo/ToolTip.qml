import QtQuick 2.15
import QtQuick.Templates 2.15 as T

// Shows by itself while the item it is declared in is hovered.
T.ToolTip {
    id: control

    property font baseFont: Qt.font({ pixelSize: 12 })
    property color baseColor: "#244D7F"

    x: parent ? Math.round((parent.width - implicitWidth) / 2) : 0
    y: -implicitHeight - 3

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    visible: parent ? parent.hovered === true : false
    delay: 1000
    margins: 6
    padding: 6

    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        textFormat: Text.PlainText
        // Wraps where the tooltip is given a width below the text's.
        wrapMode: Text.Wrap
        text: control.text
        font: control.baseFont
        color: control.baseColor
    }

    background: Rectangle {
        color: "white"
        radius: 4
        border.color: "#244D7F"
    }
}
