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

        // The window lies wholly on the 1280 x 800 screen: x is the icon's
        // centre minus 320 where that fits, else clamped; the arrow points at
        // the icon's centre as far as the window's width lets it show whole
        // (its point 10 * sqrt(2) from the centre of its square).
        function test_placementBesideTheIcon_data() {
            var reach = 10 * Math.SQRT2;
            return [
                { tag: "icon in the middle of the menu bar", geometry: Qt.rect(600, 0, 30, 22), x: 295, y: 0,
                  arrow: 320, below: true, picture: "window-below-icon-middle" },
                { tag: "icon in the menu bar near the right edge", geometry: Qt.rect(1200, 0, 30, 22), x: 880, y: 0,
                  arrow: 335, below: true, picture: "window-below-icon" },
                // The window's bottom lies one icon height above the screen's bottom.
                { tag: "icon in the lower half", geometry: Qt.rect(1200, 778, 30, 22), x: 880, y: 800 - 22 - 460,
                  arrow: 335, below: false, picture: "window-above-icon" },
                // The rectangle beside a 22 px icon in a 24 px bottom panel: the
                // window ends above the icon, not 22 px above the screen's bottom.
                { tag: "icon smaller than its bottom panel", geometry: Qt.rect(1257, 754, 22, 22), x: 880,
                  y: 754 + 22 - 460, arrow: 400 - reach, below: false, picture: "window-above-small-icon" },
                { tag: "icon centred at 100", geometry: Qt.rect(85, 0, 30, 22), x: 0, y: 0, arrow: 100, below: true,
                  picture: "window-left-edge" },
                { tag: "icon centred 12 px from the right edge", geometry: Qt.rect(1256, 0, 24, 24), x: 880, y: 0,
                  arrow: 400 - reach, below: true, picture: "window-right-edge" },
                { tag: "icon centred 5 px from the left edge, at the bottom", geometry: Qt.rect(0, 776, 10, 24), x: 0,
                  y: 800 - 24 - 460, arrow: reach, below: false, picture: "window-bottom-left-edge" },
                // Just above the middle: the window would reach past the bottom.
                { tag: "icon just above the middle", geometry: Qt.rect(600, 380, 30, 22), x: 295, y: 800 - 460,
                  arrow: 320, below: true, picture: "window-above-middle" },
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
            for (var name of ["topArrow", "bottomArrow"])
                fuzzyCompare(arrow(name).x + arrow(name).width / 2, data.arrow, 0.01);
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
            compare(popup.x, 880);
            compare(popup.y, 0);
            compare(arrow("topArrow").x + arrow("topArrow").width / 2, 335);

            // The next opening follows the icon.
            hide();
            show();
            compare(popup.x, 295);
            compare(popup.y, 318);
            compare(arrow("topArrow").x + arrow("topArrow").width / 2, 320);
        }
    }
}
