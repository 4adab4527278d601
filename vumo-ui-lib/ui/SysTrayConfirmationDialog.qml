import QtQuick 2.15
import QtQuick.Controls 2.15

// A question to confirm with the buttons its user sets; it cannot be closed
// otherwise.
Dialog {
    id: control

    allowClose: false

    background: Rectangle {
        color: control.palette.window
        radius: 3
    }
}
