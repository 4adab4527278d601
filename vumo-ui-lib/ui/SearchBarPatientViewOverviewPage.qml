import QtQuick 2.15
import QtQuick.Controls 2.15
import Style 1.0
import "searchbar.js" as Shared

// Everything known about the current patient at a glance: the vaccination
// record, the insurance coverage and the insurance card.
Item {
    id: root

    property var model
    property var controller
    property var context

    readonly property var myvaccines: model.myvaccines
    readonly property var veka: model.veka
    readonly property var cardData: model.cardData

    // The card labels' column is as wide as its longest label, so that no
    // label runs into its value.
    TextMetrics {
        id: cardLabelMetrics
        font: Style.patientDetails.detailsTextFontBold
        text: qsTr("Valid until")
    }

    width: 405
    height: 518

    component Section: Column {
        id: section
        property url icon
        property string heading
        // Controls that stand beside the heading.
        property alias besideHeading: side.data
        default property alias content: body.data

        width: parent.width
        spacing: 12

        Row {
            x: 15
            spacing: 10
            Image {
                width: 30
                height: 24
                sourceSize: Qt.size(24, 24)
                fillMode: Image.PreserveAspectFit
                source: section.icon
            }
            Column {
                id: body
                width: 330
                spacing: 8
                Row {
                    spacing: 15
                    PatientDetailsText {
                        objectName: "sectionHeading"
                        anchors.verticalCenter: parent.verticalCenter
                        text: section.heading
                        font: Style.patientDetails.detailsSectionHeadFont
                    }
                    Row {
                        id: side
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
        Rectangle {
            x: 15
            width: parent.width - 30
            height: 1
            color: Style.sysTray.separatorLineColor
        }
    }

    MyVaccinesActions {
        id: actions
        model: root.model
        controller: root.controller
        context: root.context
    }

    PatientDetailsPageHead {
        id: head
        text: qsTr("Summary")
    }

    Flickable {
        y: head.height
        width: parent.width
        height: parent.height - head.height
        clip: true
        contentHeight: sections.height + 30
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: sections
            y: 15
            width: parent.width
            spacing: 15

            Section {
                objectName: "myvSection"
                icon: "svg/icon_myvaccines.svg"
                heading: Shared.myvService
                besideHeading: Button {
                    objectName: "openDossierButton"
                    visible: root.myvaccines.available && root.myvaccines.grantedOrgs.length > 0
                    text: qsTr("Open dossier")
                    onClicked: actions.openDossier()
                }

                Row {
                    visible: root.myvaccines.available && root.myvaccines.name !== ""
                    spacing: 4
                    PatientDetailsText {
                        objectName: "myvName"
                        maxWidth: 230
                        bold: true
                        text: root.myvaccines.name
                    }
                    PatientDetailsText {
                        text: root.myvaccines.birthDate !== "" ? "(" + root.myvaccines.birthDate + ")" : ""
                    }
                }

                Row {
                    objectName: "statusRow"
                    visible: root.myvaccines.available && root.myvaccines.statusCode < 4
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

                BusyIndicator {
                    objectName: "myvBusy"
                    width: 40
                    height: 40
                    visible: root.myvaccines.isSearching
                    running: visible
                }

                PatientDetailsText {
                    objectName: "myvUnavailable"
                    visible: !root.myvaccines.available && root.myvaccines.serviceAbsent
                    text: qsTr("Not available: the local service does not offer it.")
                }

                MyVaccinesMatchingDossiers {
                    objectName: "matchingDossiers"
                    visible: !root.myvaccines.available && !root.myvaccines.isSearching
                             && !root.myvaccines.serviceAbsent && root.myvaccines.matchesAvailable
                    matchingPatients: root.myvaccines.matchingPatients
                    hintWidth: 280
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
            }

            Section {
                objectName: "insuranceSection"
                visible: root.veka.name !== "" || (root.veka.address.address || "") !== ""
                         || coverages.count > 0 || (root.veka.insurer.name || "") !== ""
                icon: "svg/icon_coverage.svg"
                heading: qsTr("Insurance coverages")

                BusyIndicator {
                    width: 40
                    height: 40
                    visible: !root.veka.available
                    running: visible
                }

                PatientDetailsBlock {
                    visible: (root.veka.address.address || "") !== ""
                    Row {
                        spacing: 4
                        PatientDetailsText {
                            maxWidth: 230
                            bold: true
                            text: root.veka.name
                        }
                        PatientDetailsText {
                            text: root.veka.name !== "" && root.veka.birthdate !== ""
                                  ? "(" + root.veka.birthdate + ")" : ""
                        }
                    }
                    PatientDetailsText { text: root.veka.address.address || "" }
                    PatientDetailsText {
                        text: ((root.veka.address.zipCode || "") + " " + (root.veka.address.city || "")).trim()
                    }
                }

                PatientDetailsBlock {
                    visible: coverages.count > 0
                    PatientDetailsText {
                        bold: true
                        text: qsTr("Coverages")
                    }
                    Repeater {
                        id: coverages
                        model: root.veka.coverages
                        delegate: PatientDetailsText {
                            width: 300
                            wrapMode: Text.WordWrap
                            text: model.description
                        }
                    }
                }

                PatientDetailsBlock {
                    visible: (root.veka.insurer.name || "") !== ""
                    PatientDetailsText {
                        bold: true
                        text: qsTr("Insurer")
                    }
                    PatientDetailsText { text: root.veka.insurer.name || "" }
                }
            }

            Section {
                objectName: "cardSection"
                visible: root.cardData.available === true
                icon: "svg/icon_veka.svg"
                heading: qsTr("Insurance card")

                PatientDetailsBlock {
                    visible: (root.cardData.name || "") !== "" || (root.cardData.address || "") !== ""
                             || (root.cardData.zipCode || "") !== "" || (root.cardData.city || "") !== ""
                    Row {
                        spacing: 4
                        PatientDetailsText {
                            maxWidth: 230
                            bold: true
                            text: root.cardData.name || ""
                        }
                        PatientDetailsText {
                            text: (root.cardData.name || "") !== "" && (root.cardData.birthdate || "") !== ""
                                  ? "(" + root.cardData.birthdate + ")" : ""
                        }
                    }
                    PatientDetailsText { text: root.cardData.address || "" }
                    PatientDetailsText {
                        text: ((root.cardData.zipCode || "") + " " + (root.cardData.city || "")).trim()
                    }
                }

                Repeater {
                    model: [
                        { label: "AHV", value: root.cardData.ahv || "" },
                        { label: qsTr("Card No"), value: root.cardData.cardNumber || "" },
                        { label: qsTr("Valid until"), value: root.cardData.validUntil || "" }
                    ]
                    delegate: PatientDetailsBlock {
                        visible: modelData.value !== ""
                        Row {
                            PatientDetailsText {
                                width: Math.max(60, Math.ceil(cardLabelMetrics.advanceWidth) + 8)
                                bold: true
                                text: modelData.label
                            }
                            PatientDetailsText { text: modelData.value }
                        }
                    }
                }
            }
        }
    }
}
