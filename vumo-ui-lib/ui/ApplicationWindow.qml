import QtQuick 2.10
import QtQuick.Window 2.3
import QtQuick.Templates 2.3 as T

// The library's window base: transparent, and its popups dim nothing.
T.ApplicationWindow {
    color: "transparent"

    overlay.modal: Rectangle {
        color: "transparent"
    }

    overlay.modeless: Rectangle {
        color: "transparent"
    }
}
