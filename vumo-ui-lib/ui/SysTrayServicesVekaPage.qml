import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQml.Models 2.3
import QtQuick.Layouts 1.3
import Style 1.0

// The ZSR numbers of each profile for the insurance-card service, and the
// dialog that adds one.
SysTrayServicesCredentialPage {
    id: page
    objectName: "vekaPage"

    // Design-time values for a preview of the page alone; the services page
    // hands over the real models.
    profilesModel: ListModel {
        ListElement {
            oid: "preview"
            name: "Dr. Preview"
            isDefault: true
            vekaCredentials: [
                ListElement {
                    credentialId: "1"; service: "VeKa"; identifier: "A123456"; name: "Dr. Preview"
                    secondaryIdentifier: ""; secondaryName: ""; expirationDate: ""
                    expired: false; aboutToExpire: false; broken: false; brokenMessage: ""
                }
            ]
        }
    }
    property var veKaViewModel: QtObject {
        property string zsr
        property string name
        property bool zsrFound: false
        property bool searchFinished: false
    }

    title: qsTr("SASIS")
    subtitle: qsTr("Insurance Card Service")
    logoSource: "svg/logo_veka_small.svg"
    credentialRole: "vekaCredentials"
    controller: sysTrayVekaController

    credentialDelegate: Component {
        SysTrayServicesCredentialRow {
            objectName: "credentialRow"
            width: ListView.view ? ListView.view.width : 0
            height: 60
            onDeleteClicked: page.openDeleteConfirmation(model.credentialId)

            Label {
                width: parent.width
                elide: Text.ElideRight
                text: model.name
                font: Style.sysTray.page.listDetailsFont
                color: Style.sysTray.page.textColor
            }

            Row {
                spacing: 5

                Label {
                    text: qsTr("ZSR:")
                    font: Style.sysTray.page.listDetailsThinFont
                    color: Style.sysTray.page.textColor
                }

                Label {
                    width: 150
                    elide: Text.ElideRight
                    text: model.identifier
                    font: Style.sysTray.page.listDetailsThinFont
                    color: Style.sysTray.page.textColor
                }
            }
        }
    }

    footerContent: [
        Button {
            objectName: "addButton"
            text: qsTr("Add")
            onClicked: addZsrDialog.addZsr(page.credentialsList.oid)
        }
    ]

    SysTrayServicesVekaAddZsrDialog {
        id: addZsrDialog
        objectName: "addZsrDialog"

        width: parent ? 0.9 * parent.width : 325
        height: 270
        suggestedZsr: page.veKaViewModel.zsr
        foundName: page.veKaViewModel.name
        zsrFound: page.veKaViewModel.zsrFound
        searchFinished: page.veKaViewModel.searchFinished

        onClosed: page.reloadCredentials()
    }
}
