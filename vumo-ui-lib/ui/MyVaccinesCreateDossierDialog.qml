import QtQuick 2.15
import QtQuick.Controls 2.15
import ch.orlaxe.vumo 1.0
import "searchbar.js" as Shared

// Creates a new dossier for the patient at the vaccination-record service:
// the practitioner reviews the patient's data, chooses the organisation on
// whose behalf it is created, and sees how the request goes.
Popup {
    id: root

    property var context
    property string firstName
    property string lastName
    // day.month.year
    property string birthDate
    property string gender
    property string cardNumber
    property string ahvNumber
    property string address
    property string zipCode
    property string city
    property var possibleOrgs: []
    property string selectedOrgId
    property string selectedOrgName
    // 1: the data, 2: the organisation, 3: how the request goes.
    property int page: 1

    readonly property string status: context ? context.myVaccinesCreateDossierDialogModel.state : ""
    readonly property string statusMessage: context ? context.myVaccinesCreateDossierDialogModel.statusMessage : ""
    readonly property bool dataAcceptable: (gender === "female" || gender === "male")
                                           && firstNameField.acceptable && lastNameField.acceptable
                                           && birthDateField.acceptable && ahvField.acceptable

    readonly property var fields: [firstNameField, lastNameField, birthDateField, addressField, zipCodeField,
                                   ahvField, cityField, cardNumberField]

    signal finished()

    function startWith(firstName, lastName, birthDate, gender, cardNumber, ahvNumber, address, zipCode, city,
                       possibleOrgs) {
        root.firstName = firstName
        root.lastName = lastName
        root.birthDate = birthDate
        root.gender = gender
        root.cardNumber = cardNumber
        root.ahvNumber = ahvNumber
        root.address = address
        root.zipCode = zipCode
        root.city = city
        root.possibleOrgs = possibleOrgs
        selectedOrgId = ""
        selectedOrgName = ""
        // Texts typed last time and never taken give way to the new values.
        for (var i = 0; i < fields.length; ++i)
            fields[i].reload()
        page = 1
        open()
    }

    // Empties every value.
    function clear() {
        firstName = ""
        lastName = ""
        birthDate = ""
        gender = ""
        cardNumber = ""
        ahvNumber = ""
        address = ""
        zipCode = ""
        city = ""
        possibleOrgs = []
        selectedOrgId = ""
        selectedOrgName = ""
    }

    width: 440
    height: 420
    padding: 0
    focus: true

    background: Rectangle {
        color: "white"
        radius: 4
    }

    // Level with the text of the field beside it.
    component FieldLabel: Label {
        height: 30
        verticalAlignment: Text.AlignBottom
        bottomPadding: 3
        font.pixelSize: 12
        color: "#244D7F"
    }

    // Shows its value and hands the edited text back when editing finishes
    // with acceptable text (Return, Enter or the focus leaving).
    component Field: TextField {
        property string value
        property bool acceptable: acceptableInput

        signal taken(string text)

        function reload() {
            text = Qt.binding(function () { return value })
        }

        width: 200
        text: value
        onEditingFinished: {
            if (acceptable)
                taken(text)
        }
    }

    MyVaccinesDialogFrame {
        anchors.fill: parent
        title: qsTr("Create new dossier on ") + Shared.myvService.toLowerCase()
        onCloseClicked: root.close()

        Item {
            objectName: "dataPage"
            anchors.fill: parent
            visible: root.page === 1

            Column {
                x: 20
                y: 12
                spacing: 6

                Label {
                    text: qsTr("Review dossier data")
                    font.bold: true
                    font.pixelSize: 12
                    color: "#244D7F"
                }

                Grid {
                    columns: 2
                    columnSpacing: 15
                    rowSpacing: 2
                    verticalItemAlignment: Grid.AlignVCenter

                    FieldLabel { text: qsTr("Gender:") }
                    Row {
                        RadioButton {
                            objectName: "femaleChoice"
                            size: 18
                            text: qsTr("female")
                            checked: root.gender === "female"
                            onClicked: root.gender = "female"
                        }
                        RadioButton {
                            objectName: "maleChoice"
                            size: 18
                            text: qsTr("male")
                            checked: root.gender === "male"
                            onClicked: root.gender = "male"
                        }
                    }

                    FieldLabel { text: qsTr("First name:") }
                    Field {
                        id: firstNameField
                        objectName: "firstNameField"
                        value: root.firstName
                        acceptable: /\S/.test(text)
                        onTaken: root.firstName = text
                    }

                    FieldLabel { text: qsTr("Last name:") }
                    Field {
                        id: lastNameField
                        objectName: "lastNameField"
                        value: root.lastName
                        acceptable: /\S/.test(text)
                        onTaken: root.lastName = text
                    }

                    FieldLabel { text: qsTr("Birth date:") }
                    Field {
                        id: birthDateField
                        objectName: "birthDateField"
                        value: root.birthDate
                        validator: RegularExpressionValidator { regularExpression: /[0-9]{2}\.[0-9]{2}\.[0-9]{4}/ }
                        onTaken: root.birthDate = text
                    }

                    FieldLabel { text: qsTr("Address:") }
                    Field {
                        id: addressField
                        objectName: "addressField"
                        value: root.address
                        onTaken: root.address = text
                    }

                    FieldLabel { text: qsTr("Zip Code:") }
                    Field {
                        id: zipCodeField
                        objectName: "zipCodeField"
                        value: root.zipCode
                        onTaken: root.zipCode = text
                    }

                    FieldLabel { text: qsTr("AHV:") }
                    Field {
                        id: ahvField
                        objectName: "ahvField"
                        value: root.ahvNumber
                        validator: AhvValidator {}
                        onTaken: root.ahvNumber = text
                    }

                    FieldLabel { text: qsTr("City") }
                    Field {
                        id: cityField
                        objectName: "cityField"
                        value: root.city
                        onTaken: root.city = text
                    }

                    FieldLabel { text: qsTr("Insurance card:") }
                    Field {
                        id: cardNumberField
                        objectName: "cardNumberField"
                        value: root.cardNumber
                        onTaken: root.cardNumber = text
                    }
                }
            }

            Row {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 15
                spacing: 10

                Button {
                    objectName: "cancelButton"
                    text: qsTr("Cancel")
                    onClicked: root.close()
                }
                Button {
                    objectName: "continueButton"
                    text: qsTr("Continue")
                    enabled: root.dataAcceptable
                    onClicked: root.page = 2
                }
            }
        }

        Item {
            objectName: "organizationPage"
            anchors.fill: parent
            visible: root.page === 2

            Label {
                x: 20
                y: 15
                text: qsTr("Create dossier on behalf of:")
                font.bold: true
                font.pixelSize: 12
                color: "#244D7F"
            }

            ScrollView {
                x: 20
                y: 40
                width: parent.width - 40
                height: parent.height - 95
                clip: true

                Column {
                    Repeater {
                        model: root.possibleOrgs
                        delegate: RadioButton {
                            objectName: "organizationChoice"
                            size: 18
                            text: modelData.orgName || ""
                            checked: root.selectedOrgId !== "" && root.selectedOrgId === modelData.orgId
                            onClicked: {
                                root.selectedOrgName = modelData.orgName || ""
                                root.selectedOrgId = modelData.orgId || ""
                            }
                        }
                    }
                }
            }

            Row {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 15
                spacing: 10

                Button {
                    objectName: "backButton"
                    text: qsTr("Back")
                    onClicked: root.page = 1
                }
                Button {
                    objectName: "createButton"
                    text: qsTr("Create")
                    enabled: root.selectedOrgId !== ""
                    onClicked: {
                        root.finished()
                        root.page = 3
                    }
                }
            }
        }

        MyVaccinesStatusPage {
            objectName: "statusPage"
            anchors.fill: parent
            visible: root.page === 3
            status: root.status
            statusMessage: root.statusMessage
            successText: qsTr("Successfully created.")
            onOkClicked: root.close()
            onBackClicked: root.page = 1
        }
    }
}
