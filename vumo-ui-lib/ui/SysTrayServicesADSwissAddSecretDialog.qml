import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.3
import Style 1.0

// Adds an ADSwiss credential to a profile: choose the HIN identity, grant
// access in the browser, fetch the access token and confirm the GLN. The
// step follows the system's reports and the dialog's own buttons.
Popup {
    id: dialog

    // The profile the credential goes to.
    property string oid
    property string gln
    property string authCode
    property string token
    property string expirationDateString
    property date expirationDate
    property string name
    property string externalState
    property string hinContactProgress
    property string hinContactError
    property string hinClientError
    property string authCodeError
    property string activeHinIdentity
    property var hinIdentities: []

    readonly property bool accessGranted: authCode !== "" && authCodeError === ""
    readonly property string step: stepLayout.state
    readonly property var steps: ["contactingHin", "hinProfile", "hinAuthentication", "tokenGeneration"]

    function addSecret(profileId) {
        oid = profileId;
        sysTrayAdSwissController.start();
        // A dialog opened again shows the step the system last asked for,
        // as a dialog created now would.
        stepLayout.state = steps.indexOf(externalState) >= 0 ? externalState : "contactingHin";
        glnField.edited = false;
        glnField.takeGln();
        open();
    }

    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0

    onExternalStateChanged: {
        if (steps.indexOf(externalState) >= 0)
            stepLayout.state = externalState;
    }
    onGlnChanged: glnField.takeGln()
    Component.onCompleted: {
        if (steps.indexOf(externalState) >= 0)
            stepLayout.state = externalState;
    }

    background: Rectangle {
        color: "white"
        radius: 4
    }

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 33
            color: "#5A87C5"
            radius: 3

            // Squares off the lower corners, so only the top is rounded.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.height / 2
                color: parent.color
            }

            Label {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Add credential for ADSwiss eZuweisung")
                color: "white"
                font.bold: true
                font.pixelSize: 12
            }

            ButtonIcon {
                objectName: "closeIcon"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                iconSource: "svg/button_close_dialog.svg"
                sizeEffectEnabled: false
                onClicked: dialog.close()
            }
        }

        StackLayout {
            id: stepLayout
            objectName: "stepLayout"

            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 10

            state: "contactingHin"
            states: [
                State { name: "contactingHin"; PropertyChanges { target: stepLayout; currentIndex: 0 } },
                State { name: "hinProfile"; PropertyChanges { target: stepLayout; currentIndex: 1 } },
                State { name: "hinAuthentication"; PropertyChanges { target: stepLayout; currentIndex: 2 } },
                State { name: "tokenGeneration"; PropertyChanges { target: stepLayout; currentIndex: 3 } }
            ]

            // Contacting the local HIN client.
            ColumnLayout {
                spacing: 10

                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    running: true
                }

                Label {
                    objectName: "contactLabel"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    font.bold: true
                    color: dialog.hinContactError !== "" ? "red" : "black"
                    text: dialog.hinContactError !== ""
                          ? qsTr("HIN client appears to not be running. Please start HIN client.")
                          : qsTr("Contacting HIN client...")
                }

                Button {
                    objectName: "contactCancelButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Cancel")
                    onClicked: dialog.close()
                }
            }

            // The HIN identity to use.
            ColumnLayout {
                spacing: 6

                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: qsTr("You are about to configure access using the HIN Identity:")
                }

                Label {
                    objectName: "activeIdentityLabel"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    font.bold: true
                    color: dialog.activeHinIdentity !== "" ? "darkgreen" : "red"
                    text: dialog.activeHinIdentity !== "" ? dialog.activeHinIdentity
                          : dialog.hinClientError !== "" ? qsTr("HIN client unavailable:\n%1").arg(dialog.hinClientError)
                          : qsTr("No active Id. Please activate one.")
                }

                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: qsTr("Switch to another HIN Identity:")
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 80
                    color: Style.sysTray.page.backgroundColor

                    ListView {
                        id: identityList
                        objectName: "identityList"
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 10
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: dialog.hinIdentities
                        ScrollBar.vertical: ScrollBar {}

                        delegate: RowLayout {
                            readonly property bool isActive: modelData.active === true && modelData.authenticated === true

                            objectName: "identityRow"
                            width: ListView.view.width
                            spacing: 10

                            Label {
                                objectName: "identityName"
                                Layout.preferredWidth: 150
                                elide: Text.ElideRight
                                text: modelData.name + (parent.isActive ? " (active)" : "")
                            }

                            Button {
                                objectName: "activateButton"
                                Layout.preferredHeight: 25
                                visible: !parent.isActive
                                text: "Activate"
                                onClicked: sysTrayAdSwissController.activateHinId(modelData.name)
                            }

                            Item {
                                Layout.fillWidth: true
                            }
                        }
                    }
                }

                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 20

                    Button {
                        objectName: "profileNextButton"
                        text: qsTr("Next")
                        enabled: dialog.activeHinIdentity !== ""
                        onClicked: {
                            sysTrayAdSwissController.requestAuthCode();
                            stepLayout.state = "hinAuthentication";
                        }
                    }

                    Button {
                        objectName: "profileCancelButton"
                        text: qsTr("Cancel")
                        onClicked: dialog.close()
                    }
                }
            }

            // Granting access in the browser.
            ColumnLayout {
                spacing: 10

                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: qsTr("Please grant Vumo access to ADSwiss in the browser that has been opened.")
                }

                Label {
                    objectName: "authStatusLabel"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: dialog.authCodeError !== "" ? "red" : dialog.accessGranted ? "darkgreen" : "black"
                    text: dialog.authCodeError !== "" ? qsTr("Auth code error: %1").arg(dialog.authCodeError)
                          : dialog.accessGranted ? qsTr("Authentication received. Click next to continue.")
                          : qsTr("Wait for authorization...")
                }

                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 20

                    Button {
                        objectName: "authNextButton"
                        text: qsTr("Next")
                        enabled: dialog.accessGranted
                        onClicked: {
                            sysTrayAdSwissController.getToken(dialog.oid, dialog.activeHinIdentity, dialog.authCode);
                            stepLayout.state = "tokenGeneration";
                        }
                    }

                    Button {
                        objectName: "authBackButton"
                        text: qsTr("Back")
                        onClicked: stepLayout.state = "hinProfile"
                    }
                }
            }

            // The token and the practitioner's GLN.
            ColumnLayout {
                spacing: 6

                BusyIndicator {
                    objectName: "tokenBusyIndicator"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 60
                    Layout.preferredHeight: 60
                    running: dialog.token === ""
                    visible: running
                }

                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    visible: dialog.token !== ""
                    text: qsTr("Successfully retrieved token.")
                }

                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    visible: dialog.token !== ""
                    text: qsTr("Expires: %1").arg(dialog.expirationDateString)
                }

                Label {
                    objectName: "detailsLabel"
                    Layout.fillWidth: true
                    visible: dialog.token !== ""
                    text: dialog.gln === "" ? qsTr("Fetching details...") : qsTr("Add credential for:")
                }

                Label {
                    objectName: "practitionerName"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    visible: dialog.token !== "" && dialog.gln !== ""
                    font.bold: true
                    text: dialog.name
                }

                Label {
                    objectName: "glnPrompt"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    visible: dialog.token !== "" && dialog.gln !== ""
                    text: dialog.gln === "---" ? qsTr("No GLN found, please provide one:")
                                               : qsTr("Check your GLN and change if required:")
                }

                TextField {
                    id: glnField
                    objectName: "glnField"

                    // Once the user typed, the field keeps the typed text.
                    property bool edited: false

                    function takeGln() {
                        if (!edited)
                            text = dialog.gln === "---" ? "" : dialog.gln;
                    }

                    Layout.preferredWidth: 200
                    placeholderText: qsTr("GLN")
                    validator: RegExpValidator { regExp: /[0-9]{13}/ }
                    inputMethodHints: Qt.ImhDigitsOnly
                    onTextEdited: edited = true
                }

                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 20

                    Button {
                        objectName: "addCredentialButton"
                        text: qsTr("Add Credential")
                        enabled: dialog.token !== "" && glnField.acceptableInput
                        onClicked: {
                            sysTrayAdSwissController.addToken(dialog.oid, dialog.token, glnField.text,
                                                              dialog.activeHinIdentity, dialog.expirationDate,
                                                              dialog.name);
                            dialog.close();
                        }
                    }

                    Button {
                        objectName: "tokenBackButton"
                        text: qsTr("Back")
                        onClicked: stepLayout.state = "hinAuthentication"
                    }
                }
            }
        }
    }
}
