import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15

// The popup beside a real tray icon: trayer holds the icon at one end of the
// top or the bottom edge of a screen (the first, or the second of two side
// by side), the tray item's locator gives the rectangle, and the popup opens
// wholly on the icon's screen without covering the icon, its arrow pointing
// at the icon, so a click on the icon reaches the icon again.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    TestCase {
        name: "BesideTray"
        when: windowShown

        readonly property var popup: loader.item

        function place() {
            return (testSupport.trayMonitor > 0 ? "second-screen-" : "") + testSupport.trayEdge + "-"
                    + testSupport.trayAlign;
        }

        // The screen whose rectangle holds the point, as the desktop lays
        // them out.
        function screenAt(x, y) {
            var screens = Qt.application.screens;
            for (var i = 0; i < screens.length; ++i) {
                var s = screens[i];
                if (x >= s.virtualX && x < s.virtualX + s.width && y >= s.virtualY && y < s.virtualY + s.height)
                    return { index: i, x: s.virtualX, y: s.virtualY, width: s.width, height: s.height };
            }
            return null;
        }

        function test_popupOnTheIconsScreenLeavesTheIconFree() {
            verify(testSupport.trayEdge !== "", "runs beside a tray host");
            // Once the host has embedded the icon, the locator has told the item.
            tryVerify(function () {
                var icon = testSupport.trayIconGeometry();
                return icon.width > 0 && trayItem.geometry.width > 0
                        && (trayItem.geometry.y > icon.y) === (testSupport.trayEdge === "top");
            }, 10000);
            var icon = testSupport.trayIconGeometry();
            var centre = Qt.point(icon.x + icon.width / 2, icon.y + icon.height / 2);
            var screen = screenAt(centre.x, centre.y);
            verify(screen, "the icon lies on a screen");
            compare(screen.index, testSupport.trayMonitor, "the host's screen holds the icon");
            compare(Qt.application.screens.length, testSupport.trayMonitor + 1);
            var atBottom = testSupport.trayEdge === "bottom";
            compare(atBottom, centre.y > screen.y + screen.height / 2);
            // The host sits at the screen's end, so the icon does too.
            if (testSupport.trayAlign === "right")
                verify(screen.x + screen.width - centre.x < 100, "icon at " + JSON.stringify(icon));
            else
                verify(centre.x - screen.x < 100, "icon at " + JSON.stringify(icon));

            trayItem.active = true;
            tryCompare(popup, "visible", true);
            var where = "popup at " + popup.x + "," + popup.y + ", icon " + JSON.stringify(icon) + ", screen "
                    + JSON.stringify(screen);
            compare(popup.bottomPosition, atBottom);
            // Wholly on the icon's screen.
            verify(popup.x >= screen.x && popup.x + popup.width <= screen.x + screen.width, where);
            verify(popup.y >= screen.y && popup.y + popup.height <= screen.y + screen.height, where);
            // Never over the icon.
            var apart = popup.x + popup.width <= icon.x || icon.x + icon.width <= popup.x
                    || popup.y + popup.height <= icon.y || icon.y + icon.height <= popup.y;
            verify(apart, where);
            if (atBottom)
                verify(popup.y + popup.height <= icon.y + 1, "the popup ends above the icon: " + where);
            else
                verify(popup.y > icon.y + icon.height - 1, "the popup starts below the icon: " + where);
            // The arrow on the icon's side points at the icon's centre.
            var arrow = findChild(popup.contentItem, atBottom ? "bottomArrow" : "topArrow");
            verify(arrow.visible);
            var arrowCentre = popup.x + arrow.x + arrow.width / 2;
            verify(Math.abs(arrowCentre - centre.x) <= 4, "arrow at " + arrowCentre + ", " + where);
            waitForRendering(popup.contentItem);
            verify(testSupport.saveScreen("window-beside-tray-" + place()));
            trayItem.active = false;
            tryCompare(popup, "visible", false);
        }
    }
}
