import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.impl 2.15
import QtQuick.Templates 2.15 as T

T.Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 8
    horizontalPadding: padding + 16
    spacing: 6

    icon.width: 24
    icon.height: 24
    icon.color: checked || highlighted ? palette.brightText
              : flat && !down ? (visualFocus ? palette.highlight : palette.windowText)
              : palette.buttonText

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display

        icon: control.icon
        text: control.text
        font: control.font
        color: "white"
        opacity: control.enabled ? 1.0 : 0.3
    }

    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 28
        radius: 3
        visible: !control.flat || control.down || control.checked || control.highlighted
        // Disabled wins over hovered: a disabled button never looks active.
        color: !control.enabled ? "#B2B2B2"
             : control.hovered ? "#5A87C5"
             : "#244D7F"
        border.color: control.palette.highlight
        border.width: control.visualFocus ? 2 : 0
    }
}
