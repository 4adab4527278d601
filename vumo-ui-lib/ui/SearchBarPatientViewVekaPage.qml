import QtQuick 2.15
import QtQuick.Controls 2.15

// The insurance coverage the insurance-card service returned.
Item {
    id: root

    property var model

    readonly property var veka: model.veka

    width: 405
    height: 518

    PatientDetailsPageHead {
        id: head
        text: qsTr("Insurance Coverage")
        iconSource: "svg/icon_coverage.svg"
    }

    BusyIndicator {
        objectName: "vekaBusy"
        x: (parent.width - width) / 2
        y: head.height + 20
        width: 40
        height: 40
        visible: !root.veka.available
        running: visible
    }

    Flickable {
        y: head.height
        width: parent.width
        height: parent.height - head.height
        visible: root.veka.available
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

            PatientDetailsBlock {
                visible: root.veka.name !== ""
                Row {
                    spacing: 4
                    PatientDetailsText {
                        objectName: "insuredName"
                        bold: true
                        text: root.veka.name
                    }
                    PatientDetailsText {
                        text: root.veka.birthdate !== "" ? "(" + root.veka.birthdate + ")" : ""
                    }
                }
                PatientDetailsText { text: root.veka.address.address || "" }
                PatientDetailsText {
                    text: ((root.veka.address.zipCode || "") + " " + (root.veka.address.city || "")).trim()
                }
                PatientDetailsText { text: qsTr("Switzerland") }
            }

            PatientDetailsBlock {
                PatientDetailsText {
                    bold: true
                    text: qsTr("Coverages")
                }
                Repeater {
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
                PatientDetailsText {
                    objectName: "insurerName"
                    text: root.veka.insurer.name || ""
                }
                PatientDetailsText { text: root.veka.insurer.address || "" }
                PatientDetailsText {
                    text: ((root.veka.insurer.zipCode || "") + " " + (root.veka.insurer.city || "")).trim()
                }
                PatientDetailsText { text: root.veka.insurer.phone || "" }
            }
        }
    }
}
