import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15

// The floating patient finder: a frameless window above all others that the
// hot key or a new card shows. It changes nothing itself: the search bar
// calls the controller, and the window only writes whether it is shown.
ApplicationWindow {
    id: appWindow
    objectName: "appWindow"

    // The screen the application core chose; the first while the number is
    // out of range (a screen was unplugged meanwhile).
    readonly property var targetScreen: Qt.application.screens[applicationModel.screenNr]
                                        || Qt.application.screens[0]

    screen: targetScreen
    flags: Qt.FramelessWindowHint | Qt.NoDropShadowWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    // Window coordinates are desktop coordinates: the screen's own origin
    // comes first, or the window would land on the first screen.
    x: targetScreen ? Math.round(targetScreen.virtualX + targetScreen.width * 0.15) : 0
    y: targetScreen ? Math.round(targetScreen.virtualY + targetScreen.height * 0.15) : 0
    width: searchBar.width + 80
    height: searchBar.height + 120

    visible: applicationModel.visible

    // Dialogs over the search bar dim nothing.
    overlay.modal: Item {}
    overlay.modeless: Item {}

    onActiveChanged: {
        if (!active && applicationModel.hideOnDeactivation)
            applicationModel.visible = false
    }

    // Made once the window first shows, and only where the scene graph runs
    // shaders (the software one draws no effects): the effects open an
    // OpenGL context to learn what their shaders may use, which loads the
    // whole GL driver into a process that may never show the window.
    property bool shownOnce: visible
    onVisibleChanged: {
        if (visible)
            shownOnce = true
    }

    Loader {
        objectName: "searchBarShadow"
        anchors.fill: searchBar

        readonly property bool wanted: appWindow.shownOnce && GraphicsInfo.api !== GraphicsInfo.Software
        function make() {
            if (wanted && status === Loader.Null)
                setSource("SearchBarShadow.qml", { "source": searchBar })
        }
        onWantedChanged: make()
        Component.onCompleted: make()
    }

    SearchBar {
        id: searchBar
        x: 40
        y: 80
        focus: true
        controller: searchBarController
        context: modelContext

        Binding {
            target: applicationModel
            property: "searchTextEdit"
            value: searchBar.searchTextDocument
        }

        // Escape that nothing inside took hides the window; clearing the
        // flag lets the next hot key show it again.
        Keys.onEscapePressed: applicationModel.visible = false
    }
}
