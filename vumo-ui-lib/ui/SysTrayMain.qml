import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Style 1.0
import ch.orlaxe.vumo 1.0
import QtQml 2.15

// The tray popup's main page: title bar, page selector and the three pages,
// with the About popup and the account dialog.
FocusScope {
    id: root

    // Asks the window to hide.
    signal close()

    property alias appModel: overviewPage.applicationModel
    property alias configurationModel: overviewPage.viewModel

    width: 400
    height: 440

    Rectangle {
        id: mainRectangle
        objectName: "mainRectangle"
        anchors.fill: parent
        color: "white"
        focus: true

        Keys.onPressed: {
            if (event.key === Qt.Key_Alt)
                quitButton.state = "quit";
        }
        Keys.onReleased: {
            if (event.key === Qt.Key_Alt)
                quitButton.state = "close";
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            // Title bar.
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                color: Style.title.backgroundColor

                RowLayout {
                    anchors.fill: parent
                    spacing: 20

                    Image {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.leftMargin: 15
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        // The light drawing: the bar is dark.
                        source: "svg/logo_vumo_light.svg"
                        fillMode: Image.PreserveAspectFit
                        horizontalAlignment: Image.AlignLeft
                    }

                    TitleEntry {
                        objectName: "accountEntry"
                        text: qsTr("Account")
                        visible: sysTrayAccountDialogModel.enabled
                        onClicked: {
                            accountDialog.open();
                            applicationController.findLoginConfigurations();
                        }
                    }

                    TitleEntry {
                        objectName: "aboutEntry"
                        text: qsTr("About")
                        onClicked: aboutPopup.open()
                    }

                    TitleEntry {
                        objectName: "helpEntry"
                        text: qsTr("Help")
                        onClicked: Qt.openUrlExternally(Deployment.supportPageUrl)
                    }

                    TitleEntry {
                        objectName: "quitEntry"
                        text: qsTr("Quit")
                        onClicked: Qt.quit()
                    }

                    Item {
                        Layout.preferredWidth: 20
                        Layout.fillHeight: true
                        Layout.rightMargin: 15

                        ButtonIcon {
                            id: quitButton
                            objectName: "quitButton"
                            anchors.centerIn: parent
                            state: "close"
                            focusPolicy: Qt.NoFocus

                            property string tipTitle
                            property string tipText

                            states: [
                                State {
                                    name: "close"
                                    PropertyChanges {
                                        target: quitButton
                                        iconSource: "svg/minus_button.svg"
                                        tipTitle: qsTr("Hide window.")
                                        tipText: qsTr("Press alt to quit.")
                                    }
                                },
                                State {
                                    name: "quit"
                                    PropertyChanges {
                                        target: quitButton
                                        iconSource: "svg/close.svg"
                                        tipTitle: qsTr("Quit application.")
                                        tipText: qsTr("Release Alt to hide.")
                                    }
                                }
                            ]

                            onClicked: {
                                if (state === "quit")
                                    Qt.quit();
                                else
                                    root.close();
                            }

                            ToolTip {
                                id: quitTip
                                objectName: "quitTip"
                                delay: 500
                                contentItem: Row {
                                    spacing: 4
                                    Label {
                                        text: quitButton.tipTitle
                                        font.pixelSize: 12
                                        font.bold: true
                                        color: quitTip.baseColor
                                    }
                                    Label {
                                        text: quitButton.tipText
                                        font: quitTip.baseFont
                                        color: quitTip.baseColor
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Section bar with the page selector.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 40

                SysTrayPageSelector {
                    id: pageSelector
                    objectName: "pageSelector"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: 15
                    anchors.rightMargin: 15
                    font.pixelSize: 12
                    font.bold: false
                    currentIndex: 0
                    model: ListModel {
                        ListElement { name: qsTr("Profiles"); iconSource: "svg/profile_icon.svg" }
                        ListElement { name: qsTr("Services"); iconSource: "svg/service_icon.svg" }
                        ListElement { name: qsTr("Settings"); iconSource: "svg/settings_icon.svg" }
                    }

                    onCurrentItemChanged: {
                        if (currentIndex === 1)
                            applicationController.requestServicesConfigurations();
                    }
                }

                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 1
                    color: Style.sysTray.separatorLineColor
                }
            }

            SwipeView {
                id: pages
                objectName: "pages"
                Layout.fillWidth: true
                Layout.fillHeight: true
                interactive: false
                clip: true
                currentIndex: pageSelector.currentIndex

                // Holds the two models the main page's properties stand for.
                SysTrayOverviewPage {
                    id: overviewPage
                    objectName: "overviewPage"
                    width: pages.width
                    height: pages.height
                }

                SysTrayServicesPage {
                    objectName: "servicesPage"
                    width: pages.width
                    height: pages.height
                    profilesModel: root.configurationModel ? root.configurationModel.profilesViewModel.profilesListModel : null
                    servicesViewModel: root.configurationModel ? root.configurationModel.servicesViewModel : null
                    applicationModel: root.appModel
                }

                SysTraySettingsPage {
                    objectName: "settingsPage"
                    width: pages.width
                    height: pages.height
                    settingsViewModel: root.configurationModel ? root.configurationModel.settingsViewModel : null
                    applicationModel: root.appModel
                }
            }

            Binding {
                target: pageSelector
                property: "currentIndex"
                value: pages.currentIndex
                restoreMode: Binding.RestoreNone
            }
        }

        SysTrayAboutPopup {
            id: aboutPopup
            objectName: "aboutPopup"
            qtVersion: root.appModel ? root.appModel.qtVersion : ""
        }
    }

    SysTrayAccountDialog {
        id: accountDialog
        objectName: "accountDialog"
        parent: Overlay.overlay
        x: parent ? 0.5 * parent.width - 0.5 * width : 0
        y: parent ? 0.5 * parent.height - 0.5 * height : 0
        width: parent ? 0.9 * parent.width : 360
        height: 270
        externalState: sysTrayAccountDialogModel.state
        loginName: sysTrayAccountDialogModel.loginName
        loginPassword: sysTrayAccountDialogModel.loginPassword
        errorMessage: sysTrayAccountDialogModel.errorMessage
        accountName: sysTrayAccountDialogModel.accountName
    }

    // A text of the title bar that acts on a click.
    component TitleEntry: Label {
        signal clicked()

        font: Style.title.textFont
        color: Style.title.textColor
        Layout.alignment: Qt.AlignVCenter

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: parent.clicked()
        }
    }
}
