import QtQuick 2.15
import QtQuick.Window 2.15
import QtQml 2.15

// The tray popup: a frameless window under the tray icon (or above it when
// the icon sits in the lower half of the screen), shown while the tray item
// is active. It takes its place from the icon only while hidden, so it stays
// where it opened until it is shown again.
Window {
    id: systrayWindow

    readonly property bool bottomPosition: trayItem.geometry.y > 0.5 * Screen.height

    width: 400
    height: 460
    x: 0
    y: 0
    color: "transparent"
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    visible: trayItem.active

    Binding {
        target: systrayWindow
        property: "x"
        value: trayItem.geometry.x + trayItem.geometry.width / 2 - 0.8 * systrayWindow.width
        when: !systrayWindow.visible
        restoreMode: Binding.RestoreNone
    }

    Binding {
        target: systrayWindow
        property: "y"
        value: systrayWindow.bottomPosition
               ? Screen.height - trayItem.geometry.height - systrayWindow.height
               : trayItem.geometry.y
        when: !systrayWindow.visible
        restoreMode: Binding.RestoreNone
    }

    onVisibleChanged: {
        if (visible) {
            // The pages are made when the popup first shows, and kept: an
            // application that never opens the popup never loads them.
            if (mainPage.status === Loader.Null) {
                mainPage.setSource("SysTrayMain.qml", {
                    "focus": true,
                    "configurationModel": sysTrayConfigurationModel,
                    "appModel": applicationModel
                });
            }
            console.log("Make systray window visible.");
            raise();
            showNormal();
            requestActivate();
            Qt.callLater(reclaimFocus);
        } else {
            console.log("Make systray window INvisible.");
        }
    }

    // A closed popup or dialog hands the focus back to the window's root;
    // the main page takes it again, so the Alt key keeps reaching it.
    // Checked once the focus has settled: on its way into a popup it may
    // pass the root too.
    function reclaimFocus() {
        if (visible && activeFocusItem === contentItem)
            mainPage.forceActiveFocus();
    }

    onActiveFocusItemChanged: Qt.callLater(reclaimFocus)

    onXChanged: console.log("x: " + x + ", Screen.width: " + Screen.width)
    onYChanged: console.log("y: " + y + ", Screen.height: " + Screen.height)

    // The arrows: only the point of each square shows in the margin beside
    // the main page, pointing at the icon.
    Rectangle {
        objectName: "topArrow"
        width: 20
        height: 20
        rotation: 45
        color: "#103157"
        x: 0.8 * systrayWindow.width - width / 2
        anchors.top: parent.top
        anchors.topMargin: 10
        visible: !systrayWindow.bottomPosition
    }

    Rectangle {
        objectName: "bottomArrow"
        width: 20
        height: 20
        rotation: 45
        color: "white"
        x: 0.8 * systrayWindow.width - width / 2
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 15
        visible: systrayWindow.bottomPosition
    }

    Loader {
        id: mainPage
        objectName: "sysTrayMain"
        anchors.fill: parent
        anchors.topMargin: systrayWindow.bottomPosition ? 0 : 15
        anchors.bottomMargin: systrayWindow.bottomPosition ? 15 : 0
        focus: true
    }

    Connections {
        target: mainPage.item
        function onClose() {
            trayItem.active = false
        }
    }
}
