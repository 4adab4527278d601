import QtQuick 2.15
import QtQuick.Templates 2.15 as T

// An icon that acts as a button: it shrinks while pressed and grows while
// hovered. The control style carries the same file for its dialogs.
T.Button {
    id: control

    property url iconSource
    property bool sizeEffectEnabled: true

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    hoverEnabled: true
    text: "Button"
    background: null

    contentItem: Item {
        readonly property real sizeFactor: !control.sizeEffectEnabled ? 1.0
                                           : control.pressed ? 0.9
                                           : control.hovered ? 1.1
                                           : 1.0

        implicitWidth: naturalSize.implicitWidth
        implicitHeight: naturalSize.implicitHeight

        // Never drawn: its size is the icon's own, whatever size the drawn
        // image is given.
        Image {
            id: naturalSize
            source: control.iconSource
            visible: false
        }

        Image {
            anchors.centerIn: parent
            source: control.iconSource
            width: naturalSize.implicitWidth * parent.sizeFactor
            height: naturalSize.implicitHeight * parent.sizeFactor
        }
    }
}
