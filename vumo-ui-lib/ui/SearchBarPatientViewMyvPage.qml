import QtQuick 2.15
import QtQuick.Controls 2.15
import "searchbar.js" as Shared

// The patient's dossier at the vaccination-record service: the record's
// patient, the immunization status and the recommendations; or, while no
// dossier is connected, the dossiers that may be the patient's.
Item {
    id: root

    property var model
    property var context
    // The panel's controller, handed on.
    property var controller

    readonly property var myvaccines: model.myvaccines

    width: 405
    height: 518

    MyVaccinesActions {
        id: actions
        model: root.model
        controller: root.controller
        context: root.context
    }

    PatientDetailsPageHead {
        id: head
        text: Shared.myvService
        iconSource: "svg/icon_myvaccines.svg"
    }

    Flickable {
        y: head.height
        width: parent.width
        height: parent.height - head.height
        clip: true
        contentHeight: blocks.height + 40
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: blocks
            x: 25
            y: 20
            width: parent.width - 50
            spacing: 15

            BusyIndicator {
                objectName: "myvBusy"
                width: 40
                height: 40
                visible: root.myvaccines.isSearching
                running: visible
            }

            Button {
                objectName: "openDossierButton"
                visible: root.myvaccines.available && root.myvaccines.grantedOrgs.length > 0
                text: qsTr("Open Dossier")
                onClicked: actions.openDossier()
            }

            MyVaccinesMatchingDossiers {
                objectName: "matchingDossiers"
                visible: !root.myvaccines.available && !root.myvaccines.isSearching
                         && !root.myvaccines.serviceAbsent && root.myvaccines.matchesAvailable
                matchingPatients: root.myvaccines.matchingPatients
                hintWidth: 350
                onConnectClicked: actions.openForPatient(oid)
                onCreateClicked: actions.createNew()
            }

            Button {
                objectName: "createNewButton"
                visible: !root.myvaccines.available && !root.myvaccines.isSearching
                         && !root.myvaccines.serviceAbsent && !root.myvaccines.matchesAvailable
                text: qsTr("Create new")
                onClicked: actions.createNew()
            }

            PatientDetailsBlock {
                visible: root.myvaccines.available && root.myvaccines.name !== ""
                Row {
                    spacing: 4
                    PatientDetailsText {
                        objectName: "myvName"
                        bold: true
                        text: root.myvaccines.name
                    }
                    PatientDetailsText {
                        text: root.myvaccines.birthDate !== "" ? "(" + root.myvaccines.birthDate + ")" : ""
                    }
                }
                PatientDetailsText { text: root.myvaccines.address }
                PatientDetailsText { text: (root.myvaccines.zipCode + " " + root.myvaccines.city).trim() }
                PatientDetailsText { text: qsTr("Switzerland") }
            }

            PatientDetailsBlock {
                visible: root.myvaccines.available
                PatientDetailsText {
                    bold: true
                    text: qsTr("Immunization Status")
                }
                Row {
                    objectName: "statusRow"
                    spacing: 8
                    Image {
                        objectName: "statusLight"
                        anchors.verticalCenter: parent.verticalCenter
                        source: Shared.statusLight(root.myvaccines.statusCode)
                    }
                    PatientDetailsText {
                        width: 300
                        wrapMode: Text.WordWrap
                        text: root.myvaccines.description
                    }
                }
            }

            PatientDetailsBlock {
                visible: root.myvaccines.available
                PatientDetailsText {
                    bold: true
                    text: qsTr("Immunization Recommendations")
                }
                Repeater {
                    model: root.myvaccines.recommendations
                    delegate: PatientDetailsText {
                        objectName: "recommendation"
                        width: 300
                        wrapMode: Text.WordWrap
                        text: modelData
                    }
                }
            }
        }
    }
}
