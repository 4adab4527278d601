import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import ch.orlaxe.vumo 1.0

// The MediWinCB page: the status tables, the folder button and the chosen
// folder passed on as a local path, and the installation of the eZuweisung
// files.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    ServicePageTestCase {
        name: "MediWinCB"
        popup: loader.item
        serviceKey: "MediWinCB"
        serviceRow: "mediWinCBRow"

        readonly property var viewModel: sysTrayConfigurationModel.servicesViewModel.mediWinCBViewModel

        function init() {
            viewModel.installationStatus = "";
            viewModel.aekComLocation = "";
            viewModel.eZuweisungInstallationStatus = "";
            openPage();
        }

        function cleanup() {
            pagePart("folderDialog").close();
            closePage();
        }

        function lampOf(line) {
            return String(findChild(line, "lamp").source).replace(/.*\//, "");
        }

        function test_installationStatus_data() {
            return [
                { tag: "ok", status: "ok", lamp: "status_light_green.svg", text: "Configured" },
                { tag: "error", status: "error", lamp: "status_light_red.svg", text: "Folder not found" },
                { tag: "unknown", status: "unknown", lamp: "status_light_gray.svg", text: "Not configured" },
                { tag: "notfound", status: "notfound", lamp: "status_light_gray.svg", text: "Not installed" },
                { tag: "empty", status: "", lamp: "status_light_gray.svg", text: "Service not available" },
                { tag: "other", status: "constructor", lamp: "status_light_gray.svg", text: "Service not available" },
            ];
        }

        function test_installationStatus(data) {
            viewModel.installationStatus = data.status;
            var line = pagePart("installStatusLine");
            compare(lampOf(line), data.lamp);
            compare(findChild(line, "statusText").text, data.text);
            verify(findChild(line, "statusText").font.italic);
            save("mediwincb-install-" + data.tag);
        }

        function test_eZuweisungStatus_data() {
            return [
                { tag: "ok", status: "ok", lamp: "status_light_green.svg", text: "Installed" },
                { tag: "error", status: "error", lamp: "status_light_red.svg", text: "Installation incomplete" },
                { tag: "ready", status: "ready", lamp: "status_light_gray.svg", text: "Installation ready" },
                { tag: "unknown", status: "unknown", lamp: "status_light_gray.svg", text: "MediWinCB required" },
                { tag: "empty", status: "", lamp: "status_light_gray.svg", text: "Service not available" },
            ];
        }

        function test_eZuweisungStatus(data) {
            viewModel.eZuweisungInstallationStatus = data.status;
            var line = pagePart("eZuweisungStatusLine");
            compare(lampOf(line), data.lamp);
            compare(findChild(line, "statusText").text, data.text);
        }

        function test_folderButtonAndChosenFolder() {
            var button = pagePart("folderButton");
            var dialog = pagePart("folderDialog");
            compare(button.text, "Choose..");
            compare(pagePart("locationField").text, "");
            verify(pagePart("locationField").readOnly);

            compare(String(page.startFolder()), String(dialog.shortcuts.home));
            mouseClick(button);
            tryCompare(dialog, "visible", true);
            compare(dialog.title, "Please choose a file");
            verify(dialog.selectFolder);
            // The user goes to a folder whose name needs escaping in a URL.
            var folder = serviceReports.makeFolder("AEK COM #1 %20");
            dialog.folder = folder;
            dialog.accept();
            var path = serviceReports.localPath(folder);
            verify(path.indexOf("/") === 0 && path.indexOf("AEK COM #1 %20") > 0, path);
            compare(onlyActionOf("SET_MEDIWINCB_AEKCOM_LOCATION"), path);

            // The location comes back through the model once read again,
            // and the dialog starts there.
            viewModel.aekComLocation = path;
            compare(button.text, "Change..");
            compare(pagePart("locationField").text, path);
            compare(serviceReports.localPath(page.startFolder()), path);
            save("mediwincb-location");
        }

        function test_installAndBack() {
            mouseClick(pagePart("installButton"));
            compare(actionTypes(), ["INSTALL_ADSWISS_EZUWEISUNG"]);
            var backs = 0;
            page.back.connect(function () { ++backs; });
            mouseClick(pagePart("backControl"));
            compare(backs, 1);
        }
    }
}
