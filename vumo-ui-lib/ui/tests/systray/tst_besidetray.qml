import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15

// The popup beside a real tray icon: trayer holds the icon along the top or
// the bottom of the screen, the tray item's locator gives the rectangle, and
// the popup opens without covering the icon, so a click on the icon reaches
// the icon again.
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

        function test_popupLeavesTheIconFree() {
            verify(testSupport.trayEdge !== "", "runs beside a tray host");
            // Once the host has embedded the icon, the locator has told the item.
            tryVerify(function () {
                var icon = testSupport.trayIconGeometry();
                return icon.width > 0 && trayItem.geometry.width > 0
                        && (trayItem.geometry.y > icon.y) === (testSupport.trayEdge === "top");
            }, 10000);
            var icon = testSupport.trayIconGeometry();
            var atBottom = testSupport.trayEdge === "bottom";
            compare(atBottom, icon.y > Screen.height / 2);

            trayItem.active = true;
            tryCompare(popup, "visible", true);
            compare(popup.bottomPosition, atBottom);
            var centre = Qt.point(icon.x + icon.width / 2, icon.y + icon.height / 2);
            var covers = centre.x >= popup.x && centre.x < popup.x + popup.width
                    && centre.y >= popup.y && centre.y < popup.y + popup.height;
            verify(!covers, "icon " + JSON.stringify(icon) + ", popup at " + popup.x + "," + popup.y);
            if (atBottom)
                verify(popup.y + popup.height <= icon.y + 1, "the popup ends above the icon");
            else
                verify(popup.y > icon.y + icon.height - 1, "the popup starts below the icon");
            // The arrow points at the icon.
            fuzzyCompare(popup.x + 0.8 * popup.width, trayItem.geometry.x + trayItem.geometry.width / 2, 1);
            waitForRendering(popup.contentItem);
            verify(testSupport.saveScreen("window-beside-tray-" + testSupport.trayEdge));
            trayItem.active = false;
            tryCompare(popup, "visible", false);
        }
    }
}
