import QtQuick 2.9

// Root of the user interface that the application core loads: the search-bar
// window, the tray popup and, while the debug switch is on, the developer
// window.
Item {
    Loader {
        objectName: "searchBarLoader"
        focus: true
        source: "SearchBarWindow.qml"
    }

    Loader {
        objectName: "systrayLoader"
        source: "systray.qml"
    }

    Loader {
        objectName: "modelDebugLoader"
        source: applicationModel.debug ? "ModelDebug.qml" : ""
    }
}
