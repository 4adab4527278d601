import QtQuick 2.15

// The insurance card read in the card reader.
Item {
    id: root

    property var model

    readonly property var cardData: model.cardData

    function value(key) {
        return cardData[key] || ""
    }

    width: 405
    height: 518

    PatientDetailsPageHead {
        id: head
        text: qsTr("Insurance Card")
        iconSource: "svg/icon_veka.svg"
    }

    Column {
        x: 25
        y: head.height + 20
        width: parent.width - 50
        spacing: 12

        Row {
            visible: root.value("name") !== ""
            spacing: 4
            PatientDetailsText {
                objectName: "cardName"
                bold: true
                text: root.value("name")
            }
            PatientDetailsText {
                text: root.value("birthdate") !== "" ? "(" + root.value("birthdate") + ")" : ""
            }
        }

        Column {
            visible: root.value("address") !== "" || root.value("zipCode") !== "" || root.value("city") !== ""
            spacing: 3
            PatientDetailsText { text: root.value("address") }
            PatientDetailsText { text: (root.value("zipCode") + " " + root.value("city")).trim() }
            PatientDetailsText { text: qsTr("Switzerland") }
        }

        Repeater {
            model: [
                { label: qsTr("AHV"), value: root.value("ahv") },
                { label: qsTr("Card #"), value: root.value("cardNumber") },
                { label: qsTr("Valid until"), value: root.value("validUntil") }
            ]
            delegate: Row {
                visible: modelData.value !== ""
                PatientDetailsText {
                    width: 90
                    bold: true
                    text: modelData.label
                }
                PatientDetailsText { text: modelData.value }
            }
        }
    }
}
