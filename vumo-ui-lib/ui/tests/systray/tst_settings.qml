import QtQuick 2.15
import QtTest 1.15
import ch.orlaxe.vumo 1.0

// The settings page: each switch dispatches its action with the new state,
// the status lights follow the statuses, and "Check for updates" closes the
// popup before the check starts.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    TrayTestCase {
        name: "Settings"
        popup: loader.item

        readonly property var settings: sysTrayConfigurationModel.settingsViewModel

        // Scrolls the page until the item shows, so the pointer can reach it.
        function reveal(name) {
            var item = part(name);
            var flickable = part("settingsScroll").contentItem;
            var y = item.mapToItem(flickable.contentItem, 0, 0).y;
            flickable.contentY = Math.max(0, Math.min(y - 10, flickable.contentHeight - flickable.height));
            return item;
        }

        function lightOf(name) {
            var source = String(part(name).lightSource);
            return source.substring(source.lastIndexOf("/") + 1);
        }

        function init() {
            settings.readerStatusType = "";
            show();
            var selector = part("selectorGrid");
            mouseClick(selector.itemAtIndex(2));
            tryCompare(part("pages"), "currentIndex", 2);
            tryCompare(part("pages").contentItem, "contentX", 2 * part("pages").width);
            part("settingsScroll").contentItem.contentY = 0;
            testSupport.clear();
        }

        function cleanup() {
            hide();
        }

        function test_checkBoxDispatchesItsNewState_data() {
            return [
                { tag: "patient on card", box: "switchToPatientBox", type: "SET_OPEN_PATIENT_ON_CARD" },
                { tag: "search bar on card", box: "openSearchBarBox", type: "SET_OPEN_SEARCHBAR_ON_CARD" },
                { tag: "VeKa number to keyboard", box: "writeVekaNumberBox",
                  type: "SET_WRITE_VEKA_NUMBER_TO_KEYBOARD_ON_CARD" },
            ];
        }

        function test_checkBoxDispatchesItsNewState(data) {
            settings.readerStatusType = "cherry";
            var box = reveal(data.box);
            verify(box.visible);
            var before = box.checked;
            mouseClick(box);
            compare(testSupport.actions(), [{ type: data.type, payload: !before }]);
            mouseClick(box);
            compare(testSupport.actions(), [{ type: data.type, payload: !before }, { type: data.type, payload: before }]);
        }

        function test_notificationsSwitchReachesTheSettingAndComesBack() {
            var box = reveal("notificationsBox");
            // The user setting's default.
            verify(settings.notificationsEnabled);
            verify(box.checked);
            mouseClick(box);
            compare(lastAction().payload, false);
            // The setting service stores it and tells the page.
            verify(!settings.notificationsEnabled);
            verify(!box.checked);
            save("settings-notifications-off");
            mouseClick(box);
            compare(lastAction().payload, true);
            verify(settings.notificationsEnabled);
            verify(box.checked);
        }

        // No server answering shows red beside the switch; the switch off
        // shows gray whatever the desktop says.
        function test_notificationLightShowsWhetherTheDesktopCanShowThem() {
            reveal("notificationStatus");
            verify(settings.notificationsEnabled);
            testSupport.reportNotificationServer(false);
            compare(lightOf("notificationStatus"), "status_light_red.svg");
            compare(part("notificationStatus").message, "No notification server answers on this desktop.");
            reveal("notificationsBox");
            save("settings-notifications-no-server");
            testSupport.reportNotificationServer(true);
            compare(lightOf("notificationStatus"), "status_light_green.svg");
            compare(part("notificationStatus").message, "The desktop shows notifications.");

            mouseClick(reveal("notificationsBox"));
            verify(!settings.notificationsEnabled);
            testSupport.reportNotificationServer(false);
            compare(lightOf("notificationStatus"), "status_light_gray.svg");
            compare(part("notificationStatus").message, "Notifications are switched off in Vumo.");
            mouseClick(reveal("notificationsBox"));
            verify(settings.notificationsEnabled);
            compare(lightOf("notificationStatus"), "status_light_red.svg");
            testSupport.reportNotificationServer(true);
        }

        function test_keyboardBoxOnlyForTheReaderThatTypes() {
            var box = part("writeVekaNumberBox");
            verify(!box.visible);
            settings.readerStatusType = "cherry";
            verify(box.visible);
            save("settings-keyboard-available");
            settings.readerStatusType = "other";
            verify(!box.visible);
        }

        function test_hotKeyBoxIsCheckedAndFixed() {
            var box = reveal("hotKeyBox");
            verify(box.checked);
            verify(!box.enabled);
            mouseClick(box);
            verify(box.checked);
            compare(testSupport.actions(), []);
        }

        function test_statusLights_data() {
            return [
                { tag: "ok", status: "ok", light: "status_light_green.svg" },
                { tag: "error", status: "error", light: "status_light_red.svg" },
                { tag: "warning", status: "warning", light: "status_light_gray.svg" },
                { tag: "empty", status: "", light: "status_light_gray.svg" },
            ];
        }

        function test_statusLights(data) {
            settings.readerStatus = data.status;
            settings.readerStatusMessage = "Reader " + data.tag;
            settings.contextStatus = data.status;
            settings.myvaccinesStatus = data.status;
            settings.myvaccinesStatusMessage = "Vaccinations " + data.tag;
            compare(lightOf("readerStatus"), data.light);
            compare(lightOf("contextStatus"), data.light);
            compare(lightOf("myvaccinesStatus"), data.light);
            compare(part("readerStatus").message, "Reader " + data.tag);
            compare(part("myvaccinesStatus").message, "Vaccinations " + data.tag);
            reveal("myvaccinesStatus");
            save("settings-status-" + data.tag);
        }

        function test_localServiceReportShowsItsMessage() {
            testSupport.reportServiceAvailability(false, "Connection refused");
            compare(lightOf("contextStatus"), "status_light_red.svg");
            compare(part("contextStatus").message, "Connection refused");
            testSupport.reportServiceAvailability(true, "Available.");
            compare(lightOf("contextStatus"), "status_light_green.svg");
            compare(part("contextStatus").message, "Available.");
        }

        function test_proxyButtonsDispatchEachClick() {
            settings.useSystemProxy = true;
            settings.useNoProxy = false;
            var system = reveal("systemProxyButton");
            var none = part("noProxyButton");
            save("settings-proxy");

            // Clicked while checked: asked again, still checked.
            mouseClick(system);
            verify(system.checked);
            compare(actionTypes(), ["USE_SYSTEM_PROXY"]);

            mouseClick(none);
            verify(none.checked);
            verify(!system.checked);
            compare(actionTypes(), ["USE_SYSTEM_PROXY", "USE_NO_PROXY"]);

            mouseClick(system);
            verify(system.checked);
            verify(!none.checked);
            compare(actionTypes(), ["USE_SYSTEM_PROXY", "USE_NO_PROXY", "USE_SYSTEM_PROXY"]);
        }

        function test_versionAndUpdateCheck() {
            compare(part("versionText").text, applicationModel.version);
            verify(applicationModel.version.length > 0);

            mouseClick(reveal("checkForUpdatesButton"));
            tryCompare(popup, "visible", false);
            // Closed through the tray item, so one click on the icon opens it again.
            verify(!trayItem.active);
            compare(actionTypes(), ["CHECK_FOR_UPDATES"]);
            trayItem.active = true;
            tryCompare(popup, "visible", true);
        }
    }
}
