import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.CheckBox {
    id: control

    property color textColor: "#244D7F"

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 6
    spacing: 6

    // The images are drawn at their own size, centred in the indicator; the
    // partially checked state has no image.
    indicator: Image {
        width: 18
        height: 18
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        fillMode: Image.Pad
        source: control.checkState === Qt.Checked ? "check_box_checked.svg"
              : control.checkState === Qt.Unchecked ? "check_box_unchecked.svg"
              : ""
    }

    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0

        text: control.text
        font: control.font
        color: control.textColor
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
