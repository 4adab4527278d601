import QtQuick 2.15
import QtTest 1.15

// What the tray popup's tests share: showing and hiding the popup under an
// icon in the menu bar, finding its parts, the dispatched actions and the
// pictures of each state.
TestCase {
    when: windowShown

    // The popup window, or any item whose window holds the parts.
    property var popup: null

    function show() {
        trayItem.geometry = Qt.rect(1200, 0, 30, 22);
        trayItem.active = true;
        tryCompare(popup, "visible", true);
        // Without a window manager the X server refuses the focus while the
        // window is not mapped yet (BadMatch); asking again once it is mapped
        // is what a window manager would do.
        tryVerify(function () {
            if (!popup.active)
                popup.requestActivate();
            return popup.active;
        }, 5000, "the popup is the active window");
        tryVerify(mainPageHasFocus, 5000, "the main page has the keyboard focus");
    }

    // Keys reach the main page's rectangle while it or an item inside it
    // has the focus.
    function mainPageHasFocus() {
        var main = part("mainRectangle");
        for (var item = popup.activeFocusItem; item; item = item.parent) {
            if (item === main)
                return true;
        }
        return false;
    }

    function hide() {
        trayItem.active = false;
        tryCompare(popup, "visible", false);
    }

    // Items by their place on the screen, popups and dialogs by whom they
    // were declared in.
    function part(name) {
        var found = popup.contentItem ? findChild(popup.contentItem, name) : null;
        if (!found)
            found = findChild(popup, name);
        verify(found, name + " exists");
        return found;
    }

    // The types of the dispatched actions, oldest first.
    function actionTypes() {
        return testSupport.actions().map(function (action) { return action.type; });
    }

    function lastAction() {
        var actions = testSupport.actions();
        verify(actions.length > 0, "an action was dispatched");
        return actions[actions.length - 1];
    }

    // Grabbing lays out and draws the scene as it stands.
    function save(name) {
        grabImage(popup.contentItem ? popup.contentItem : popup).save(testSupport.screenshotDir + "/" + name + ".png");
    }
}
