import QtQuick 2.15
import QtQuick.Window 2.15
import QtQml 2.15

// The tray popup: a frameless window under the tray icon (or above it when
// the icon sits in the lower half of its screen), shown while the tray item
// is active. It takes its place from the icon only while hidden, so it stays
// where it opened until it is shown again.
Window {
    id: systrayWindow

    // The screen that holds the icon, which need not be the primary one nor
    // the one the hidden window was last on.
    readonly property rect iconScreen: trayItem.screen ? trayItem.screen.geometry
                                                       : Qt.rect(0, 0, Screen.width, Screen.height)
    readonly property rect iconScreenAvailable: trayItem.screen ? trayItem.screen.availableGeometry : iconScreen
    readonly property real iconCentreX: trayItem.geometry.x + trayItem.geometry.width / 2

    readonly property bool bottomPosition: trayItem.geometry.y - iconScreen.y > 0.5 * iconScreen.height

    // A tray at the screen's edge would push the window partly off it, and
    // nothing moves a frameless window back: it is kept wholly on the
    // icon's screen, the left or top edge winning on a screen too small.
    readonly property int placedX: clamp(Math.round(iconCentreX - 0.8 * width),
                                         iconScreenAvailable.x,
                                         iconScreenAvailable.x + iconScreenAvailable.width - width)
    // Above the icon, the window ends one icon height above the screen's
    // bottom, yet never lower than the rectangle beside the icon: an icon
    // smaller than its panel does not reach the screen's bottom.
    readonly property int placedY: clamp(bottomPosition
                                         ? Math.min(iconScreen.y + iconScreen.height - trayItem.geometry.height,
                                                    trayItem.geometry.y + trayItem.geometry.height) - height
                                         : trayItem.geometry.y,
                                         iconScreenAvailable.y,
                                         iconScreenAvailable.y + iconScreenAvailable.height - height)

    // Where the arrows point, from the window's left edge: at the icon's
    // centre, but never so near the window's edge that the arrow (a 20 px
    // square turned by 45 degrees) is cut.
    property real arrowCentre: 0.8 * width
    readonly property real arrowReach: 10 * Math.SQRT2

    function clamp(value, low, high) {
        return Math.max(low, Math.min(value, high));
    }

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
        value: systrayWindow.placedX
        when: !systrayWindow.visible
        restoreMode: Binding.RestoreNone
    }

    Binding {
        target: systrayWindow
        property: "y"
        value: systrayWindow.placedY
        when: !systrayWindow.visible
        restoreMode: Binding.RestoreNone
    }

    Binding {
        target: systrayWindow
        property: "arrowCentre"
        value: systrayWindow.clamp(systrayWindow.iconCentreX - systrayWindow.placedX, systrayWindow.arrowReach,
                                   systrayWindow.width - systrayWindow.arrowReach)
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
        x: systrayWindow.arrowCentre - width / 2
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
        x: systrayWindow.arrowCentre - width / 2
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
