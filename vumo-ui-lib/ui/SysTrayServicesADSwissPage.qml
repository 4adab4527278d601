import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQml.Models 2.3
import QtQuick.Layouts 1.3
import Style 1.0

// The ADSwiss eZuweisung credentials of each profile, and the dialog that
// adds one through a HIN identity.
SysTrayServicesCredentialPage {
    id: page
    objectName: "adSwissPage"

    // Design-time values for a preview of the page alone; the services page
    // hands over the real models.
    profilesModel: ListModel {
        ListElement {
            oid: "preview"
            name: "Dr. Preview"
            isDefault: true
            adswissCredentials: [
                ListElement {
                    credentialId: "1"; service: "ADSwiss"; identifier: "7601000000000"; name: "Dr. Preview"
                    secondaryIdentifier: "preview"; secondaryName: ""; expirationDate: "01.01.30"
                    expired: false; aboutToExpire: false; broken: false; brokenMessage: ""
                }
            ]
        }
    }
    property var adSwissViewModel: QtObject {
        property string externalState: "contactingHin"
        property string token
        property string authCode
        property date expirationDate
        property string expirationDateString
        property string activeHinIdentity
        property var hinIdentities: []
        property string gln
        property string name
        property string authCodeError
        property string hinClientError
        property string hinContactProgress
        property string hinContactError
    }

    title: qsTr("ADSwiss eZuweisung")
    subtitle: qsTr("Document repository")
    logoSource: "png/ADSwiss.png"
    logoWidth: 30
    credentialRole: "adswissCredentials"
    controller: sysTrayAdSwissController
    emptyProfilesText: qsTr("Your credentials for ADSwiss can be organized in profiles. Add a profile in the 'Profile' view and come back to add credentials here.")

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
                }
            ]
            onDeleteClicked: page.openDeleteConfirmation(model.credentialId)

            Label {
                width: parent.width
                elide: Text.ElideRight
                text: model.name + " (" + model.identifier + ")"
                font: Style.sysTray.page.listDetailsFont
                color: Style.sysTray.page.textColor
            }

            Row {
                spacing: 5

                Label {
                    text: qsTr("HIN ID:")
                    font: Style.sysTray.page.listDetailsThinFont
                    color: Style.sysTray.page.textColor
                }

                Label {
                    width: 150
                    elide: Text.ElideRight
                    text: model.secondaryIdentifier
                    font: Style.sysTray.page.listDetailsThinFont
                    color: Style.sysTray.page.textColor
                }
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
            onClicked: addSecretDialog.addSecret(page.credentialsList.oid)
        }
    ]

    SysTrayServicesADSwissAddSecretDialog {
        id: addSecretDialog
        objectName: "addSecretDialog"

        width: 0.8 * page.width
        gln: page.adSwissViewModel.gln
        authCode: page.adSwissViewModel.authCode
        token: page.adSwissViewModel.token
        expirationDateString: page.adSwissViewModel.expirationDateString
        expirationDate: page.adSwissViewModel.expirationDate
        name: page.adSwissViewModel.name
        externalState: page.adSwissViewModel.externalState
        hinContactProgress: page.adSwissViewModel.hinContactProgress
        hinContactError: page.adSwissViewModel.hinContactError
        hinClientError: page.adSwissViewModel.hinClientError
        authCodeError: page.adSwissViewModel.authCodeError
        activeHinIdentity: page.adSwissViewModel.activeHinIdentity
        hinIdentities: page.adSwissViewModel.hinIdentities

        onClosed: {
            sysTrayAdSwissController.cancel();
            page.reloadCredentials();
        }
    }
}
