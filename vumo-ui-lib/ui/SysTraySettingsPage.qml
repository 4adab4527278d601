import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Style 1.0
import ch.orlaxe.vumo 1.0

// The settings: what a new card does, notifications, the status of the
// application and its services, and the proxy choice.
Rectangle {
    id: root

    property var settingsViewModel: null
    // Its version is shown.
    property var applicationModel: null

    width: 380
    height: 300
    color: "white"

    ScrollView {
        id: scroll
        objectName: "settingsScroll"
        anchors.fill: parent
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        contentWidth: availableWidth

        Column {
            width: scroll.availableWidth

            SectionHead {
                title: qsTr("Searchbar Behavior")
            }

            SectionBody {
                CheckBox {
                    objectName: "switchToPatientBox"
                    padding: 0
                    text: qsTr("Switch directly to patient if available.")
                    checked: root.settingsViewModel ? root.settingsViewModel.switchToPatientOnCard : false
                    onClicked: sysTraySettingsController.setOpenPatientOnCard(checked)
                }

                CheckBox {
                    objectName: "openSearchBarBox"
                    padding: 0
                    text: qsTr("Open searchbar upon card insertion.")
                    checked: root.settingsViewModel ? root.settingsViewModel.openSearchBarOnCard : false
                    onClicked: sysTraySettingsController.setOpenSearchBarOnCard(checked)
                }

                CheckBox {
                    objectName: "writeVekaNumberBox"
                    padding: 0
                    text: qsTr("Write VeKa number to keyboard upon card insertion")
                    visible: root.settingsViewModel ? root.settingsViewModel.writeVekaNumberToKeyboardOnCardAvailable : false
                    checked: root.settingsViewModel ? root.settingsViewModel.writeVekaNumberToKeyboardOnCard : false
                    onClicked: sysTraySettingsController.setWriteVekaNumberToKeyboardOnCard(checked)
                }

                CheckBox {
                    objectName: "hotKeyBox"
                    padding: 0
                    text: qsTr("Global hot key for search bar: Ctrl + Space")
                    checked: true
                    enabled: false
                }
            }

            SectionHead {
                title: qsTr("Messages and Notifications")
            }

            SectionBody {
                CheckBox {
                    objectName: "notificationsBox"
                    padding: 0
                    text: qsTr("Enable operating system notifications")
                    checked: root.settingsViewModel ? root.settingsViewModel.notificationsEnabled : false
                    onClicked: sysTraySettingsController.setNotificationsEnabled(checked)
                }

                StatusLight {
                    objectName: "notificationStatus"
                    status: root.settingsViewModel ? root.settingsViewModel.notificationStatus : ""
                    message: root.settingsViewModel ? root.settingsViewModel.notificationStatusMessage : ""
                }
            }

            SectionHead {
                title: qsTr("Application Status")
                lineOnTop: true
            }

            SectionBody {
                GridLayout {
                    columns: 2
                    columnSpacing: 10
                    rowSpacing: 10

                    StatusLabel {
                        text: qsTr("Version")
                    }

                    Row {
                        spacing: 10

                        Label {
                            objectName: "versionText"
                            width: 70
                            anchors.verticalCenter: parent.verticalCenter
                            elide: Text.ElideRight
                            text: root.applicationModel ? root.applicationModel.version : ""
                            font: Style.sysTray.page.listDetailsItalicFont
                            color: Style.sysTray.page.textColor
                        }

                        Button {
                            objectName: "checkForUpdatesButton"
                            height: 25
                            text: qsTr("Check for updates")
                            onClicked: {
                                // Through the tray item, so the next click on
                                // the icon opens the popup again.
                                trayItem.active = false;
                                sysTraySettingsController.checkForUpdates();
                            }
                        }
                    }

                    StatusLabel {
                        text: qsTr("Card Reader:")
                    }

                    StatusLight {
                        objectName: "readerStatus"
                        status: root.settingsViewModel ? root.settingsViewModel.readerStatus : ""
                        message: root.settingsViewModel ? root.settingsViewModel.readerStatusMessage : ""
                    }

                    StatusLabel {
                        text: qsTr("Local Service:")
                    }

                    StatusLight {
                        objectName: "contextStatus"
                        status: root.settingsViewModel ? root.settingsViewModel.contextStatus : ""
                        message: root.settingsViewModel ? root.settingsViewModel.contextStatusMessage : ""
                    }
                }
            }

            SectionHead {
                title: qsTr("External Services")
                lineOnTop: true
            }

            SectionBody {
                GridLayout {
                    columns: 2
                    columnSpacing: 10
                    rowSpacing: 10

                    StatusLabel {
                        text: Deployment.myvServiceDisplayName + ":"
                    }

                    StatusLight {
                        objectName: "myvaccinesStatus"
                        status: root.settingsViewModel ? root.settingsViewModel.myvaccinesStatus : ""
                        message: root.settingsViewModel ? root.settingsViewModel.myvaccinesStatusMessage : ""
                    }
                }
            }

            SectionHead {
                title: qsTr("Proxy Settings")
                lineOnTop: true
            }

            SectionBody {
                RadioButton {
                    objectName: "systemProxyButton"
                    padding: 0
                    text: qsTr("Use sytem proxy settings.")
                    checked: root.settingsViewModel ? root.settingsViewModel.useSystemProxy : false
                    onClicked: {
                        if (checked)
                            sysTraySettingsController.useSystemProxy();
                    }
                }

                RadioButton {
                    objectName: "noProxyButton"
                    padding: 0
                    text: qsTr("Use no proxy.")
                    checked: root.settingsViewModel ? root.settingsViewModel.useNoProxy : false
                    onClicked: {
                        if (checked)
                            sysTraySettingsController.useNoProxy();
                    }
                }
            }

            Item {
                width: 1
                height: 50
            }
        }
    }

    component SectionHead: Rectangle {
        property string title
        property bool lineOnTop: false

        width: parent ? parent.width : 0
        height: 35
        color: Style.sysTray.page.listItemHighlightedBackgroundColor

        Rectangle {
            visible: parent.lineOnTop
            anchors.top: parent.top
            width: parent.width
            height: 1
            color: Style.sysTray.separatorLineColor
        }

        Label {
            anchors.left: parent.left
            anchors.leftMargin: 25
            anchors.verticalCenter: parent.verticalCenter
            text: parent.title
            font: Style.sysTray.page.normalFont
            color: Style.sysTray.page.textColor
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Style.sysTray.separatorLineColor
        }
    }

    // The controls of one section, 40 px from the left.
    component SectionBody: Column {
        x: 40
        topPadding: 10
        bottomPadding: 10
        spacing: 8
    }

    component StatusLabel: Row {
        property alias text: label.text

        spacing: 6
        Layout.alignment: Qt.AlignTop

        Image {
            anchors.verticalCenter: label.verticalCenter
            source: "svg/bullet_point.svg"
        }

        Label {
            id: label
            font: Style.sysTray.page.listDetailsThinFont
            color: Style.sysTray.page.textColor
        }
    }

    // A light green for "ok", red for "error" and gray for anything else,
    // with the status message beside it.
    component StatusLight: Row {
        property string status
        property string message
        readonly property url lightSource: status === "ok" ? "svg/status_light_green.svg"
                                         : status === "error" ? "svg/status_light_red.svg"
                                         : "svg/status_light_gray.svg"

        spacing: 6

        Image {
            source: parent.lightSource
        }

        Label {
            width: 200
            wrapMode: Text.WordWrap
            text: parent.message
            font: Style.sysTray.page.listDetailsItalicFont
            color: Style.sysTray.page.textColor
        }
    }
}
