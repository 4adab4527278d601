import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15

// Where the popup window opens beside the tray icon, on a 1280 x 800 screen.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    TestCase {
        name: "TrayWindow"
        when: windowShown

        readonly property var popup: loader.item

        function hide() {
            trayItem.active = false;
            tryCompare(popup, "visible", false);
        }

        function show() {
            trayItem.active = true;
            tryCompare(popup, "visible", true);
        }

        function arrow(name) {
            return findChild(popup.contentItem, name);
        }

        function init() {
            verify(popup, "the window loads");
            hide();
        }

        // Until the popup first shows, its pages are not made; then they
        // are kept while it hides and shows again.
        function initTestCase() {
            verify(popup, "the window loads");
            compare(findChild(popup.contentItem, "sysTrayMain").item, null);
        }

        function test_pagesMadeOnFirstShowAreKept() {
            show();
            var pages = findChild(popup.contentItem, "sysTrayMain").item;
            verify(pages, "the pages are made");
            hide();
            show();
            compare(findChild(popup.contentItem, "sysTrayMain").item, pages);
        }

        function test_screenIsTheAcceptanceScreen() {
            compare(popup.screen.width, 1280);
            compare(popup.screen.height, 800);
            compare(popup.width, 400);
            compare(popup.height, 460);
            verify(popup.flags & Qt.FramelessWindowHint);
            verify(popup.flags & Qt.WindowStaysOnTopHint);
        }

        function test_placementBesideTheIcon_data() {
            return [
                { tag: "icon in the menu bar", geometry: Qt.rect(1200, 0, 30, 22), x: 895, y: 0, below: true,
                  picture: "window-below-icon" },
                // The window's bottom lies one icon height above the screen's bottom.
                { tag: "icon in the lower half", geometry: Qt.rect(1200, 778, 30, 22), x: 895, y: 800 - 22 - 460,
                  below: false, picture: "window-above-icon" },
                // No clamping: the window may reach past the screen's edge.
                { tag: "icon centred at 100", geometry: Qt.rect(85, 0, 30, 22), x: -220, y: 0, below: true,
                  picture: "window-left-edge" },
            ];
        }

        function test_placementBesideTheIcon(data) {
            trayItem.geometry = data.geometry;
            show();
            compare(popup.x, data.x);
            compare(popup.y, data.y);
            compare(popup.bottomPosition, !data.below);
            compare(arrow("topArrow").visible, data.below);
            compare(arrow("bottomArrow").visible, !data.below);
            verify(Qt.colorEqual(arrow("topArrow").color, "#103157"));
            verify(Qt.colorEqual(arrow("bottomArrow").color, "white"));
            // The main page leaves 15 px for the arrow on the icon's side.
            var main = findChild(popup.contentItem, "sysTrayMain");
            tryCompare(main, "height", 445);
            compare(main.y, data.below ? 15 : 0);
            grabImage(popup.contentItem).save(testSupport.screenshotDir + "/" + data.picture + ".png");
        }

        function test_showingTakesTheKeyboardFocus() {
            trayItem.geometry = Qt.rect(1200, 0, 30, 22);
            show();
            tryCompare(popup, "active", true);
            compare(Qt.application.state, Qt.ApplicationActive);
            var main = findChild(popup.contentItem, "mainRectangle");
            tryVerify(function () { return main.activeFocus; });
        }

        function test_staysWhereItOpenedWhileShown() {
            trayItem.geometry = Qt.rect(1200, 0, 30, 22);
            show();
            trayItem.geometry = Qt.rect(600, 778, 30, 22);
            // The change reaches the window's next frame (its arrows follow
            // the icon); the window itself stays.
            waitForRendering(popup.contentItem);
            compare(popup.x, 895);
            compare(popup.y, 0);

            // The next opening follows the icon.
            hide();
            show();
            compare(popup.x, 295);
            compare(popup.y, 318);
        }
    }
}
