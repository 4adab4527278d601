import QtQuick 2.15
import QtTest 1.15
import ch.orlaxe.vumo 1.0

// The main page: title-bar entries, page selector and the quit icon.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    TrayTestCase {
        name: "MainPage"
        popup: loader.item

        function selectPage(index) {
            var entry = part("selectorGrid").itemAtIndex(index);
            verify(entry);
            mouseClick(entry);
            var pages = part("pages");
            tryCompare(pages, "currentIndex", index);
            // The view slides to the page.
            tryCompare(pages.contentItem, "contentX", index * pages.width);
        }

        function init() {
            testSupport.setAccountEnabled(true);
            show();
            selectPage(0);
            testSupport.clear();
        }

        function cleanup() {
            part("accountDialog").close();
            part("aboutPopup").close();
            keyRelease(Qt.Key_Alt);
            hide();
        }

        function test_accountEntryOnlyWhileEnabled() {
            var account = part("accountEntry");
            verify(account.visible);
            testSupport.setAccountEnabled(false);
            verify(!account.visible);
            // The other entries stay.
            verify(part("aboutEntry").visible);
            verify(part("helpEntry").visible);
            verify(part("quitEntry").visible);
            save("title-without-account");
        }

        function test_accountOpensTheDialogAndLooksForTheStoredSignIn() {
            var dialog = part("accountDialog");
            verify(!dialog.visible);
            mouseClick(part("accountEntry"));
            tryCompare(dialog, "opened", true);
            compare(actionTypes(), ["FIND_LOGIN_CONFIGURATIONS"]);
            // Placed in the middle of the window, 0.9 of its width.
            compare(dialog.width, 0.9 * popup.width);
            compare(dialog.height, 270);
            compare(dialog.x, 0.5 * popup.width - 0.5 * dialog.width);
            compare(dialog.y, 0.5 * popup.height - 0.5 * dialog.height);
            save("account-dialog-prompt");
        }

        function test_servicesAskedForOncePerChangeOfPage() {
            selectPage(1);
            compare(actionTypes(), ["REQUEST_SERVICES_CONFIGURATIONS"]);
            // The same entry again changes nothing.
            mouseClick(part("selectorGrid").itemAtIndex(1));
            compare(actionTypes(), ["REQUEST_SERVICES_CONFIGURATIONS"]);
            save("page-services");

            selectPage(2);
            compare(actionTypes(), ["REQUEST_SERVICES_CONFIGURATIONS"]);
            save("page-settings");
            selectPage(1);
            compare(actionTypes(), ["REQUEST_SERVICES_CONFIGURATIONS", "REQUEST_SERVICES_CONFIGURATIONS"]);
            selectPage(0);
            compare(actionTypes().length, 2);
        }

        function test_selectorShowsTheCurrentPagesIcon_data() {
            return [
                { tag: "Profiles", index: 0, icon: "profile_icon.svg" },
                { tag: "Services", index: 1, icon: "service_icon.svg" },
                { tag: "Settings", index: 2, icon: "settings_icon.svg" },
            ];
        }

        function test_selectorShowsTheCurrentPagesIcon(data) {
            selectPage(data.index);
            compare(part("pageSelector").currentIndex, data.index);
            verify(String(part("selectorIcon").source).endsWith("/svg/" + data.icon));
            // The underline sits under the chosen entry.
            var grid = part("selectorGrid");
            tryCompare(grid.highlightItem, "x", grid.itemAtIndex(data.index).x);
        }

        function test_quitIconHidesAndTurnsIntoQuitWhileAltIsHeld() {
            var quit = part("quitButton");
            mouseMove(quit, quit.width / 2, quit.height / 2);
            tryCompare(quit, "hovered", true);
            var tip = part("quitTip");
            tryCompare(tip, "visible", true);
            compare(tip.delay, 500);
            compare(quit.state, "close");
            verify(String(quit.iconSource).endsWith("/svg/minus_button.svg"));
            compare(tip.contentItem.children[0].text, "Hide window.");
            compare(tip.contentItem.children[1].text, "Press alt to quit.");
            save("quit-icon-hide");

            keyPress(Qt.Key_Alt);
            compare(quit.state, "quit");
            verify(String(quit.iconSource).endsWith("/svg/close.svg"));
            compare(tip.contentItem.children[0].text, "Quit application.");
            compare(tip.contentItem.children[1].text, "Release Alt to hide.");
            save("quit-icon-quit");
            keyRelease(Qt.Key_Alt);
            compare(quit.state, "close");

            // A click without Alt only hides the popup.
            mouseClick(quit);
            tryCompare(popup, "visible", false);
            verify(!trayItem.active);
            compare(testSupport.quitRequests, 0);
        }

        function test_altReachesTheMainPageAgainAfterAPopupCloses() {
            mouseClick(part("aboutEntry"));
            var about = part("aboutPopup");
            tryCompare(about, "opened", true);
            keyClick(Qt.Key_Escape);
            tryCompare(about, "visible", false);
            keyPress(Qt.Key_Alt);
            compare(part("quitButton").state, "quit");
            keyRelease(Qt.Key_Alt);
            compare(part("quitButton").state, "close");
        }

        function test_helpAndTheAboutAddressOpenTheConfiguredPages() {
            mouseClick(part("helpEntry"));
            compare(testSupport.openedUrls, [String(Deployment.supportPageUrl)]);

            mouseClick(part("aboutEntry"));
            var about = part("aboutPopup");
            tryCompare(about, "opened", true);
            var address = part("homePageAddress");
            compare(address.text, Deployment.homePageText);
            mouseClick(address);
            compare(testSupport.openedUrls, [String(Deployment.supportPageUrl), String(Deployment.homePageUrl)]);
        }

        function test_aboutNamesQtAndTheMaker() {
            mouseClick(part("aboutEntry"));
            var about = part("aboutPopup");
            tryCompare(about, "opened", true);
            verify(applicationModel.qtVersion.length > 0);
            compare(part("qtHeading").text, "Qt " + applicationModel.qtVersion);
            compare(Math.round(about.x), about.x);
            compare(about.width, 340);
            compare(about.height, 200);
            save("about");

            // Escape closes it, and so does its close icon.
            keyClick(Qt.Key_Escape);
            tryCompare(about, "visible", false);
            about.open();
            tryCompare(about, "opened", true);
            mouseClick(part("aboutCloseIcon"));
            tryCompare(about, "visible", false);
        }

        function test_pageStateOutlivesHiding() {
            selectPage(2);
            hide();
            show();
            compare(part("pages").currentIndex, 2);
            compare(part("pageSelector").currentIndex, 2);
        }
    }
}
