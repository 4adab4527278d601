import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQml.Models 2.3
import QtQuick.Layouts 1.3
import Style 1.0
import ch.orlaxe.vumo 1.0

// The vaccination-record service's certificates of each profile: register
// or repair one, delete it, export it where the platform allows, and the
// import from a PKCS#12 file (not offered: its button stays hidden).
SysTrayServicesCredentialPage {
    id: page
    objectName: "myvPage"

    readonly property string serviceName: Deployment.myvServiceDisplayName

    // The profile and the file of the import under way.
    property string importCurrentOid
    property string importCurrentFilePath
    property bool importAskForPassword: myVaccinesViewModel.importAskPassword

    // Design-time values for a preview of the page alone; the services page
    // hands over the real models.
    profilesModel: ListModel {
        ListElement {
            oid: "preview"
            name: "Dr. Preview"
            isDefault: true
            myvCredentials: [
                ListElement {
                    credentialId: "1"; service: "preview"; identifier: "7601000000000"; name: "Dr. Preview"
                    secondaryIdentifier: "1"; secondaryName: "Practice Preview"; expirationDate: "01.01.30"
                    expired: false; aboutToExpire: false; broken: false; brokenMessage: ""
                }
            ]
        }
    }
    property var myVaccinesViewModel: QtObject {
        property string credentialAdditionStatus
        property string registrationCredentialId
        property bool registrationCheckRunning: false
        property bool registrationRunning: false
        property string registrationStatusMessage
        property bool registrationSucceeded: false
        property bool registrationFinished: false
        property bool registered: false
        property var availableOrganizations: []
        property bool importAskPassword: false
    }

    title: serviceName
    subtitle: qsTr("Vaccination records")
    logoSource: "svg/logo_myv_small.svg"
    credentialRole: "myvCredentials"
    controller: sysTrayMyVaccinesController
    emptyProfilesText: qsTr("Your credentials for %1 can be organized in profiles. Add a profile in the 'Profile' view and come back to add credentials here.").arg(serviceName)
    emptyCredentialsText: qsTr("Add a credential to access %1 with this profile.").arg(serviceName)

    // Only for an import this page started: a page made while another
    // import asks for its password does not take it over.
    onImportAskForPasswordChanged: {
        if (importAskForPassword && importCurrentFilePath !== "") {
            importPasswordDialog.oid = importCurrentOid;
            importPasswordDialog.filePath = importCurrentFilePath;
            importPasswordDialog.open();
        } else {
            importPasswordDialog.close();
        }
    }

    credentialDelegate: Component {
        SysTrayServicesCredentialRow {
            id: row
            objectName: "credentialRow"

            readonly property bool showsRenewalHint: hovered && (model.expired || model.aboutToExpire)

            width: ListView.view ? ListView.view.width : 0
            height: showsRenewalHint ? 120 : 80
            statusItems: [
                Image {
                    objectName: "statusLamp"
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    source: page.lampSource(model.expired, model.aboutToExpire)
                },
                ButtonIcon {
                    objectName: "repairButton"
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    visible: model.broken
                    iconSource: "svg/repair_button.svg"
                    ToolTip {
                        text: qsTr("Repair credential.")
                    }
                    onClicked: {
                        registerDialog.startRepair(page.credentialsList.oid, model.credentialId);
                        sysTrayMyVaccinesController.startRepair(page.credentialsList.oid, model.credentialId);
                    }
                }
            ]
            onDeleteClicked: page.openDeleteConfirmation(model.credentialId)
            onContextMenuRequested: {
                contextMenu.credentialId = model.credentialId;
                contextMenu.popup();
            }

            Row {
                width: parent.width
                spacing: 5

                Label {
                    text: model.name
                    font: Style.sysTray.page.listDetailsFont
                    color: Style.sysTray.page.textColor
                }

                Label {
                    text: model.identifier
                    font: Style.sysTray.page.listDetailsThinFont
                    color: Style.sysTray.page.textColor
                }
            }

            Row {
                visible: !model.broken
                spacing: 5

                Label {
                    text: qsTr("Organization:")
                    font: Style.sysTray.page.listDetailsThinFont
                    color: Style.sysTray.page.textColor
                }

                Label {
                    objectName: "organizationName"
                    width: 150
                    elide: Text.ElideRight
                    text: model.secondaryName
                    font: Style.sysTray.page.listDetailsThinFont
                    color: Style.sysTray.page.textColor
                }
            }

            Label {
                objectName: "brokenMessage"
                visible: model.broken
                width: 150
                elide: Text.ElideRight
                text: model.brokenMessage
                font: Style.sysTray.page.listDetailsThinFont
                color: "red"
            }

            Row {
                spacing: 5

                Label {
                    text: model.expired ? qsTr("Expired:") : qsTr("Valid until:")
                    font: Style.sysTray.page.listDetailsThinFont
                    color: Style.sysTray.page.textColor
                }

                Label {
                    text: model.expirationDate
                    font: Style.sysTray.page.listDetailsThinFont
                    color: Style.sysTray.page.textColor
                }
            }

            Label {
                objectName: "renewalHint"
                visible: row.showsRenewalHint
                width: 250
                wrapMode: Text.WordWrap
                text: qsTr("Renew credential by deleting and adding a new one.")
                font: Style.sysTray.page.listDetailsItalicFont
                color: Style.sysTray.page.textColor
            }
        }
    }

    footerContent: [
        Button {
            objectName: "addButton"
            text: qsTr("Add")
            onClicked: registerDialog.startRegistration(page.credentialsList.oid)
        },
        Button {
            objectName: "importButton"
            visible: false
            text: qsTr("Import")
            onClicked: importDialog.importCredential(page.credentialsList.oid)
        }
    ]

    Menu {
        id: contextMenu
        objectName: "contextMenu"

        property string credentialId

        MenuItem {
            id: exportItem
            objectName: "exportItem"
            text: qsTr("Export")
            onTriggered: sysTrayMyVaccinesController.exportCredential(page.credentialsList.oid, contextMenu.credentialId)
        }

        MenuItem {
            objectName: "deleteItem"
            text: qsTr("Delete")
            onTriggered: page.openDeleteConfirmation(contextMenu.credentialId)
        }

        // Exporting is offered on Windows only.
        Component.onCompleted: {
            if (!(typeof applicationModel !== "undefined" && applicationModel && applicationModel.isWinOS))
                removeItem(exportItem);
        }
    }

    SysTrayServicesMyvRegisterDialog {
        id: registerDialog
        objectName: "registerDialog"

        width: parent ? 0.9 * parent.width : 325
        height: 270
        credentialId: page.myVaccinesViewModel.registrationCredentialId
        credentialAdditionStatus: page.myVaccinesViewModel.credentialAdditionStatus
        registered: page.myVaccinesViewModel.registered
        registrationStatusMessage: page.myVaccinesViewModel.registrationStatusMessage
        registrationCheckRunning: page.myVaccinesViewModel.registrationCheckRunning
        registrationRunning: page.myVaccinesViewModel.registrationRunning
        registrationFinished: page.myVaccinesViewModel.registrationFinished
        registrationSucceeded: page.myVaccinesViewModel.registrationSucceeded
        availableOrganizations: page.myVaccinesViewModel.availableOrganizations

        onClosed: page.reloadCredentials()
    }

    SysTrayFileDialog {
        id: importDialog

        property string oid

        function importCredential(profileId) {
            oid = profileId;
            open();
        }

        title: qsTr("Import")
        nameFilters: ["PKCS12 (*.p12)"]

        onAccepted: {
            page.importCurrentOid = oid;
            page.importCurrentFilePath = fileUrl.toString();
            sysTrayMyVaccinesController.importCredentialFromFile(page.importCurrentOid, page.importCurrentFilePath);
        }
    }

    // Only for an import this page started.
    Connections {
        target: myVaccinesViewModel
        function onImportRefused(reason) {
            if (page.importCurrentFilePath === "")
                return;
            importRefusedDialog.reason = reason;
            importRefusedDialog.open();
        }
    }

    Dialog {
        id: importRefusedDialog
        objectName: "importRefusedDialog"

        property string reason

        width: parent ? 0.8 * parent.width : 300
        modal: true
        padding: 5
        title: qsTr("Import PKCS12 file")
        standardButtons: Dialog.Ok

        contentItem: Label {
            objectName: "importRefusedReason"
            text: importRefusedDialog.reason
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
    }

    Dialog {
        id: importPasswordDialog
        objectName: "importPasswordDialog"

        readonly property alias password: passwordField.text
        property string filePath
        property string oid

        width: parent ? 0.8 * parent.width : 300
        modal: true
        padding: 5
        title: qsTr("Import PKCS12 file")

        contentItem: RowLayout {
            spacing: 10

            Label {
                text: qsTr("Password:")
            }

            TextField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                // Never shown: it unlocks the private key.
                echoMode: TextInput.Password
            }
        }

        footer: DialogButtonBox {
            Button {
                text: qsTr("Import")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }

            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }

        onAboutToShow: passwordField.text = ""
        onAccepted: sysTrayMyVaccinesController.importCredentialFromFile(oid, filePath, password)
    }
}
