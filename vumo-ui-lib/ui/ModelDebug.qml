import QtQuick 2.9
import QtQuick.Controls 2.3 as Controls
import QtQuick.Window 2.10
import QtQml 2.2
import QtQuick.Layouts 1.3

// Developer window: shown only while applicationModel.debug is true. Sends
// the notification service's test notifications and shows, partly edits, the
// application-wide models.
ApplicationWindow {
    id: debugWindow
    objectName: "modelDebugWindow"

    x: 200
    y: 200
    width: 1200
    height: 600
    color: "white"
    flags: Qt.Window | Qt.WindowStaysOnTopHint
    title: "Vumo models"

    readonly property var notificationTests: [
        "sendTestNotificationToOS", "sendDoubleTitleLineNotificationToOS", "sendSansSubtitleNotificationToOS",
        "sendHugeTextNotificationToOS", "sendOneButtonNotificationToOS", "sendTwoButtonNotificationToOS",
        "sendThreeButtonNotificationToOS", "sendTextPromptNotificationToOS",
        "sendMixedButtonTextPromptNotificationToOS", "sendFiveActionNotificationToOS",
        "sendthirteenActionNotificationToOS", "scheduleFiveSecondsNotification", "scheduleFiveMinutesNotification",
        "scheduleOneDayNotification", "sendDaisyNotification", "cancelDaisyNotification",
        "sendReminderNotification", "sendInteractiveNotification", "sendSeverity0Notification",
        "sendSeverity1Notification", "sendSeverity2Notification", "sendSeverity3Notification",
        "sendSeverity4Notification"
    ]

    Component.onCompleted: {
        console.log("ModelDebug.qml: loading completed.")
        raise()
        showNormal()
        requestActivate()
    }

    Controls.ScrollView {
        anchors.fill: parent
        anchors.margins: 12
        clip: true

        GridLayout {
            columns: 2
            columnSpacing: 24
            rowSpacing: 6

            Controls.Label { text: "Notifications"; font.bold: true; Layout.columnSpan: 2 }
            Repeater {
                model: debugWindow.notificationTests
                Controls.Button {
                    text: modelData
                    onClicked: notificationServiceController[modelData]()
                }
            }

            Controls.Label { text: "applicationModel"; font.bold: true; Layout.columnSpan: 2 }
            Controls.Label { text: "debug" }
            Controls.CheckBox {
                checked: applicationModel.debug
                onToggled: applicationModel.debug = checked
            }
            Controls.Label { text: "visible" }
            Controls.CheckBox {
                checked: applicationModel.visible
                onToggled: applicationModel.visible = checked
            }
            Controls.Label { text: "hideOnDeactivation" }
            Controls.CheckBox {
                checked: applicationModel.hideOnDeactivation
                onToggled: applicationModel.hideOnDeactivation = checked
            }
            Controls.Label { text: "screenNr" }
            Controls.SpinBox {
                from: 0
                to: Math.max(0, Qt.application.screens.length - 1)
                value: applicationModel.screenNr
                onValueModified: applicationModel.screenNr = value
            }
            Controls.Label { text: "isSynchronizing" }
            Controls.Label { text: String(applicationModel.isSynchronizing) }
            Controls.Label { text: "version" }
            Controls.Label { text: applicationModel.version }
            Controls.Label { text: "availableServices" }
            Controls.Label { text: applicationModel.availableServices.join(", ") }
            Controls.Label { text: "isWinOS / isMacOS" }
            Controls.Label { text: applicationModel.isWinOS + " / " + applicationModel.isMacOS }
            Controls.Label { text: "qtVersion" }
            Controls.Label { text: applicationModel.qtVersion }

            Controls.Label { text: "sysTrayConfigurationModel"; font.bold: true; Layout.columnSpan: 2 }
            Controls.Label { text: "profilesViewModel" }
            Controls.Label { text: String(sysTrayConfigurationModel.profilesViewModel) }
            Controls.Label { text: "servicesViewModel" }
            Controls.Label { text: String(sysTrayConfigurationModel.servicesViewModel) }
            Controls.Label { text: "settingsViewModel" }
            Controls.Label { text: String(sysTrayConfigurationModel.settingsViewModel) }

            Controls.Label { text: "modelContext"; font.bold: true; Layout.columnSpan: 2 }
            Controls.Label { text: "inputBarModel" }
            Controls.Label { text: String(modelContext.inputBarModel) }
            Controls.Label { text: "patientModel" }
            Controls.Label { text: String(modelContext.patientModel) }
            Controls.Label { text: "userModel" }
            Controls.Label { text: String(modelContext.userModel) }
            Controls.Label { text: "searchListModel" }
            Controls.Label { text: String(modelContext.searchListModel) }
        }
    }
}
