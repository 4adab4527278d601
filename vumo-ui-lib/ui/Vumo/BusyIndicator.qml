import QtQuick 2.15
import QtQuick.Controls.impl 2.15
import QtQuick.Templates 2.15 as T

T.BusyIndicator {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 0

    contentItem: BusyIndicatorImpl {
        implicitWidth: 25
        implicitHeight: 25

        pen: control.palette.dark
        fill: control.palette.dark

        running: control.running
        opacity: control.running ? 1 : 0
        // Stays visible until it has faded out.
        visible: control.running || fade.running
        Behavior on opacity {
            NumberAnimation {
                id: fade
                duration: 250
            }
        }
    }
}
