import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQml.Models 2.3
import QtQuick.Layouts 1.3
import Style 1.0

// The link to the MediWinCB practice software: its installation, its
// communication folder and the eZuweisung files in that folder.
Rectangle {
    id: page
    objectName: "mediWinCBPage"

    // Handed over by the services page like to every service page; unused.
    property var profilesModel: null
    // Design-time values for a preview of the page alone; the services page
    // hands over the real model.
    property var mediWinCBViewModel: QtObject {
        property string installationStatus: "ok"
        property string aekComLocation: "/Users/preview/AEKCOM"
        property string eZuweisungInstallationStatus: "ready"
    }

    readonly property string installStatus: mediWinCBViewModel ? mediWinCBViewModel.installationStatus : ""
    readonly property string installLocation: mediWinCBViewModel ? mediWinCBViewModel.aekComLocation : ""
    readonly property string eZuweisungInstallationStatus: mediWinCBViewModel ? mediWinCBViewModel.eZuweisungInstallationStatus : ""

    // Lamp and text of each state; any other value reads as unavailable.
    readonly property var installStates: ({
        "ok": ["svg/status_light_green.svg", "Configured"],
        "error": ["svg/status_light_red.svg", "Folder not found"],
        "unknown": ["svg/status_light_gray.svg", "Not configured"],
        "notfound": ["svg/status_light_gray.svg", "Not installed"]
    })
    readonly property var eZuweisungStates: ({
        "ok": ["svg/status_light_green.svg", "Installed"],
        "error": ["svg/status_light_red.svg", "Installation incomplete"],
        "ready": ["svg/status_light_gray.svg", "Installation ready"],
        "unknown": ["svg/status_light_gray.svg", "MediWinCB required"]
    })
    readonly property var unavailable: ["svg/status_light_gray.svg", "Service not available"]

    signal back()

    function stateOf(states, value) {
        return states.hasOwnProperty(value) ? states[value] : unavailable;
    }

    // A local path as a "file:" address, and back.
    function fileUrl(path) {
        return "file://" + path.split("/").map(encodeURIComponent).join("/");
    }

    function localPath(url) {
        var text = url.toString();
        if (text.indexOf("file://") !== 0)
            return "";
        return decodeURIComponent(text.substring(7));
    }

    // The folder the dialog starts in: the current location, else home.
    function startFolder() {
        return installLocation !== "" ? fileUrl(installLocation) : folderDialog.shortcuts.home;
    }

    function chooseFolder() {
        folderDialog.folder = startFolder();
        folderDialog.open();
    }

    color: Style.sysTray.page.backgroundColor

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SysTrayServicesPageHeader {
            objectName: "pageHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 45
            title: qsTr("MediWin CB")
            subtitle: qsTr("Local Patient Information System")
            logoSource: "png/MediWinCB.png"
            logoWidth: 30
            onBackClicked: page.back()
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Style.sysTray.separatorLineColor
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 10
            spacing: 8

            Text {
                Layout.fillWidth: true
                textFormat: Text.RichText
                wrapMode: Text.WordWrap
                text: qsTr("Configure your MediWin CB installation here to work with the Vumo Suite.")
                font: Style.sysTray.page.listDetailsThinFont
                color: Style.sysTray.page.textColor
            }

            SectionHead {
                text: qsTr("Installation:")
            }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 10

                Detail {
                    text: qsTr("Status:")
                }

                StatusLine {
                    objectName: "installStatusLine"
                    status: page.stateOf(page.installStates, page.installStatus)
                }

                Detail {
                    text: qsTr("AEK COM Folder:")
                }

                Button {
                    objectName: "folderButton"
                    Layout.preferredHeight: 25
                    text: page.installLocation === "" ? qsTr("Choose..") : qsTr("Change..")
                    onClicked: page.chooseFolder()
                }

                TextField {
                    objectName: "locationField"
                    Layout.columnSpan: 2
                    Layout.fillWidth: true
                    readOnly: true
                    text: page.installLocation
                }
            }

            SectionHead {
                text: qsTr("Configurations:")
            }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 10

                Detail {
                    text: qsTr("ADSwiss eZuweisung:")
                }

                Button {
                    objectName: "installButton"
                    Layout.preferredHeight: 25
                    text: qsTr("Install")
                    onClicked: sysTrayMediWinCBController.installADSwissEZuweisung()
                }

                Item {
                    width: 1
                    height: 1
                }

                StatusLine {
                    objectName: "eZuweisungStatusLine"
                    status: page.stateOf(page.eZuweisungStates, page.eZuweisungInstallationStatus)
                }
            }

            Item {
                Layout.fillHeight: true
            }
        }
    }

    component SectionHead: Label {
        font: Style.sysTray.page.listDetailsFont
        color: Style.sysTray.page.textColor
    }

    component Detail: Label {
        font: Style.sysTray.page.listDetailsThinFont
        color: Style.sysTray.page.textColor
    }

    // A lamp and its italic text.
    component StatusLine: Row {
        property var status: []
        readonly property string text: status[1]

        spacing: 6

        Image {
            objectName: "lamp"
            anchors.verticalCenter: parent.verticalCenter
            source: parent.status[0]
        }

        Label {
            objectName: "statusText"
            anchors.verticalCenter: parent.verticalCenter
            text: parent.status[1]
            font: Style.sysTray.page.listDetailsItalicFont
            color: Style.sysTray.page.textColor
        }
    }

    SysTrayFileDialog {
        id: folderDialog
        objectName: "folderDialog"

        title: qsTr("Please choose a file")
        selectFolder: true

        onAccepted: {
            var path = page.localPath(fileUrl);
            if (path !== "")
                sysTrayMediWinCBController.setAekComLocation(path);
        }
    }
}
