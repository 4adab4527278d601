import QtQuick 2.15
import QtTest 1.15

// Quitting from the title bar. Qt.quit() also ends this file's run once its
// cases are done, so they live apart from the other main-page cases.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    TrayTestCase {
        name: "Quit"
        popup: loader.item

        function test_altHeldWhileClickingTheQuitIconQuits() {
            show();
            var quit = part("quitButton");
            keyPress(Qt.Key_Alt);
            mouseClick(quit, quit.width / 2, quit.height / 2);
            keyRelease(Qt.Key_Alt);
            compare(testSupport.quitRequests, 1);
            // Quitting is the application's business: the popup asks nothing
            // else of the tray item.
            verify(trayItem.active);
        }

        function test_quitEntryQuits() {
            show();
            var before = testSupport.quitRequests;
            mouseClick(part("quitEntry"));
            compare(testSupport.quitRequests, before + 1);
        }
    }
}
