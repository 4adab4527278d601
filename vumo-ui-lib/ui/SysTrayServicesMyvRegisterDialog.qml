import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.3
import Style 1.0
import ch.orlaxe.vumo 1.0

// Obtains a vaccination-record credential for a practitioner's GLN (with an
// activation code where this machine is not yet registered for it), lets the
// user choose the organisation, and repairs a credential without one. Its
// page follows the system's reports and its own buttons.
Dialog {
    id: dialog

    // The profile the credential goes to.
    property string oid
    property string credentialId
    readonly property alias gln: glnField.text
    readonly property alias code: codeField.text
    property string credentialAdditionStatus
    property bool registered: false
    property string registrationStatusMessage
    property bool registrationCheckRunning: false
    property bool registrationRunning: false
    property bool registrationFinished: false
    property bool registrationSucceeded: false
    property var availableOrganizations: []
    property bool registrationError: false

    readonly property bool codeRequired: glnField.acceptableInput && !registered && !registrationCheckRunning
    readonly property bool ready: glnField.acceptableInput && (registered || codeField.acceptableInput)
    readonly property string page: pages.state
    readonly property var pageNames: ["glncodeprompt", "workingscreen", "registrationfailure",
                                      "registrationpartialsuccess", "registrationsuccess", "organizationprompt",
                                      "final"]
    readonly property string serviceName: Deployment.myvServiceDisplayName

    function startRegistration(profileId) {
        clear();
        oid = profileId;
        open();
    }

    function startRepair(profileId, repairedCredentialId) {
        clear();
        oid = profileId;
        open();
        pages.state = "workingscreen";
    }

    function clear() {
        oid = "";
        glnField.text = "";
        codeField.text = "";
        organizationList.selectedOrgId = "";
        organizationList.selectedOrgName = "";
        var checked = organizationGroup.checkedButton;
        if (checked)
            checked.checked = false;
        pages.state = "glncodeprompt";
    }

    allowClose: false
    modal: true
    closePolicy: Popup.NoAutoClose
    title: qsTr("Add %1 Credential").arg(serviceName)

    onCredentialAdditionStatusChanged: {
        if (pageNames.indexOf(credentialAdditionStatus) >= 0)
            pages.state = credentialAdditionStatus;
    }

    contentItem: StackLayout {
        id: pages
        objectName: "pages"

        state: "glncodeprompt"
        states: [
            State { name: "glncodeprompt"; PropertyChanges { target: pages; currentIndex: 0 } },
            State { name: "workingscreen"; PropertyChanges { target: pages; currentIndex: 1 } },
            State { name: "registrationfailure"; PropertyChanges { target: pages; currentIndex: 2 } },
            State { name: "registrationpartialsuccess"; PropertyChanges { target: pages; currentIndex: 3 } },
            State { name: "registrationsuccess"; PropertyChanges { target: pages; currentIndex: 4 } },
            State { name: "organizationprompt"; PropertyChanges { target: pages; currentIndex: 5 } },
            State { name: "final"; PropertyChanges { target: pages; currentIndex: 6 } }
        ]

        // GLN and activation code.
        ColumnLayout {
            spacing: 6

            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: qsTr("Configure a credential for %1 by providing the GLN of your account. You may need also a registration code which you received by mail.").arg(Deployment.myvServiceDomainName)
            }

            RowLayout {
                spacing: 10

                Label {
                    text: qsTr("GLN:")
                }

                TextField {
                    id: glnField
                    objectName: "glnField"
                    Layout.fillWidth: true
                    validator: RegExpValidator { regExp: /[0-9]{13}/ }
                    inputMethodHints: Qt.ImhDigitsOnly
                    onAcceptableInputChanged: {
                        if (acceptableInput)
                            sysTrayMyVaccinesController.requestRegistrationState(text);
                    }
                }
            }

            BusyIndicator {
                objectName: "checkBusyIndicator"
                visible: glnField.acceptableInput && dialog.registrationCheckRunning
                running: visible
            }

            RowLayout {
                objectName: "codeRow"
                visible: glnField.acceptableInput && !dialog.registrationCheckRunning && dialog.codeRequired
                spacing: 10

                Label {
                    text: qsTr("Activation code:")
                }

                TextField {
                    id: codeField
                    objectName: "codeField"
                    Layout.fillWidth: true
                    validator: RegExpValidator { regExp: /[\S]{6,}/ }
                }
            }

            Label {
                objectName: "alreadyActivatedLabel"
                visible: glnField.acceptableInput && !dialog.registrationCheckRunning && !dialog.codeRequired
                text: qsTr("Already activated for this machine.\nClick configure to continue.")
            }

            Item {
                Layout.fillHeight: true
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 20

                Button {
                    objectName: "promptCancelButton"
                    text: qsTr("Cancel")
                    onClicked: dialog.close()
                }

                Button {
                    objectName: "registerButton"
                    text: dialog.registered ? qsTr("Configure") : qsTr("Activate")
                    enabled: dialog.ready
                    onClicked: {
                        sysTrayMyVaccinesController.startRegistration(dialog.oid, dialog.gln, dialog.code);
                        pages.state = "workingscreen";
                    }
                }
            }
        }

        // A registration or repair under way.
        ColumnLayout {
            spacing: 10

            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                running: true
            }

            Label {
                objectName: "workingMessage"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                text: dialog.registrationStatusMessage
            }

            Item {
                Layout.fillHeight: true
            }

            Button {
                objectName: "workingCancelButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
        }

        ResultPage {
            objectName: "failurePage"
            buttonText: qsTr("Back")
            onButtonClicked: pages.state = "glncodeprompt"
        }

        ResultPage {
            objectName: "partialSuccessPage"
            buttonText: qsTr("Close")
            onButtonClicked: dialog.close()
        }

        ResultPage {
            objectName: "successPage"
            buttonText: qsTr("Continue")
            onButtonClicked: pages.state = "organizationprompt"
        }

        // The organisation at the service.
        ColumnLayout {
            spacing: 6

            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: qsTr("Please specify the organization for this credential:")
            }

            ButtonGroup {
                id: organizationGroup
            }

            ListView {
                id: organizationList
                objectName: "organizationList"

                property string selectedOrgId
                property string selectedOrgName

                Layout.preferredWidth: 250
                Layout.fillHeight: true
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: dialog.availableOrganizations
                ScrollBar.vertical: ScrollBar {}

                delegate: RadioButton {
                    objectName: "organizationButton"
                    width: 250
                    text: modelData.orgName
                    ButtonGroup.group: organizationGroup
                    onClicked: {
                        organizationList.selectedOrgId = modelData.orgId;
                        organizationList.selectedOrgName = modelData.orgName;
                    }
                }
            }

            Button {
                objectName: "organizationContinueButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Continue")
                enabled: organizationList.selectedOrgId !== ""
                onClicked: {
                    pages.state = "final";
                    sysTrayMyVaccinesController.setMyvOrganizationForProfile(dialog.oid, dialog.credentialId,
                                                                            dialog.gln, organizationList.selectedOrgId,
                                                                            organizationList.selectedOrgName);
                }
            }
        }

        // Done.
        ColumnLayout {
            spacing: 10

            Label {
                Layout.fillWidth: true
                Layout.fillHeight: true
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: qsTr("Successfully configured your credential.")
            }

            Button {
                objectName: "finishButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Finish")
                onClicked: dialog.close()
            }
        }
    }

    // The system's message under a result and the one button that goes on.
    component ResultPage: ColumnLayout {
        property alias buttonText: resultButton.text
        signal buttonClicked()

        spacing: 10

        Label {
            objectName: "resultMessage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: dialog.registrationStatusMessage
        }

        Button {
            id: resultButton
            objectName: "resultButton"
            Layout.alignment: Qt.AlignHCenter
            onClicked: parent.buttonClicked()
        }
    }
}
