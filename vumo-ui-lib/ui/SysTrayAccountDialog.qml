import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Style 1.0

// Sign-in to the Vumo cloud account. The page follows the account model's
// state alone; the dialog never changes it.
Dialog {
    id: root

    // "loginprompt", "loginpromptworking" or "accountPage".
    property string externalState: "loginprompt"
    property string loginName
    property string loginPassword
    // The last sign-in's failure, shown on the prompt page.
    property string errorMessage
    property string accountName

    readonly property int pageIndex: externalState === "accountPage" ? 2
                                     : externalState === "loginpromptworking" ? 1
                                     : 0

    title: qsTr("Account")
    modal: true
    focus: true
    allowClose: false
    closePolicy: Popup.NoAutoClose
    footer: null

    onExternalStateChanged: console.log("SysTrayAccountDialog::StackLayout::state changed to " + externalState)

    contentItem: StackLayout {
        objectName: "accountPages"
        currentIndex: root.pageIndex

        // 0: the prompt.
        ColumnLayout {
            objectName: "loginPromptPage"
            spacing: 8

            PromptText {}

            // The model's texts replace what was typed each time they change.
            TextField {
                id: promptName
                objectName: "promptNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("Name")
                text: root.loginName
            }

            TextField {
                id: promptPassword
                objectName: "promptPasswordField"
                Layout.fillWidth: true
                placeholderText: qsTr("Password")
                echoMode: TextInput.Password
                text: root.loginPassword
            }

            Label {
                objectName: "errorText"
                Layout.fillWidth: true
                visible: root.errorMessage !== ""
                text: root.errorMessage
                wrapMode: Text.WordWrap
                font: Style.sysTray.page.listDetailsThinFont
                color: "#C0392B"
            }

            Item { Layout.fillHeight: true }

            ButtonBand {
                Button {
                    objectName: "promptCancelButton"
                    text: qsTr("Cancel")
                    onClicked: root.close()
                }

                Button {
                    objectName: "loginButton"
                    text: qsTr("Login")
                    onClicked: applicationController.requestLogin(promptName.text, promptPassword.text)
                }
            }
        }

        // 1: signing in.
        ColumnLayout {
            objectName: "loginWorkingPage"
            spacing: 8

            PromptText {}

            TextField {
                objectName: "workingNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("Name")
                text: root.loginName
            }

            TextField {
                objectName: "workingPasswordField"
                Layout.fillWidth: true
                placeholderText: qsTr("Password")
                echoMode: TextInput.Password
                text: root.loginPassword
            }

            Item { Layout.fillHeight: true }

            ButtonBand {
                Button {
                    objectName: "workingCancelButton"
                    text: qsTr("Cancel")
                    onClicked: root.close()
                }

                Button {
                    objectName: "workingLoginButton"
                    text: qsTr("Login")
                    enabled: false
                }
            }
        }

        // 2: signed in.
        ColumnLayout {
            objectName: "accountPage"

            Label {
                objectName: "welcomeText"
                Layout.fillWidth: true
                Layout.fillHeight: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: qsTr("Welcome %1").arg(root.accountName)
                font: Style.sysTray.page.listItemFont
                color: Style.sysTray.page.textColor
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 60

                Button {
                    objectName: "finishButton"
                    anchors.centerIn: parent
                    text: qsTr("Finish")
                    onClicked: root.close()
                }
            }
        }
    }

    component PromptText: Label {
        Layout.fillWidth: true
        text: qsTr("Please login onto Vumo cloud using your account credentials.")
        wrapMode: Text.WordWrap
        font: Style.sysTray.page.listDetailsThinFont
        color: Style.sysTray.page.textColor
    }

    component ButtonBand: Item {
        default property alias buttons: band.data

        Layout.fillWidth: true
        Layout.preferredHeight: 50

        Row {
            id: band
            anchors.centerIn: parent
            spacing: 25
        }
    }
}
