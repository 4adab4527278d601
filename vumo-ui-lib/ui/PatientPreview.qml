import QtQuick 2.15
import QtQuick.Controls 2.15
import Style 1.0
import "searchbar.js" as Shared

// The highlighted patient match: who it is, and what each service knows.
Rectangle {
    id: root

    property string name
    property string birthdate
    property string gender
    property string address
    property string postalCode
    property string city
    property string ahvNumber
    property string card
    property string myvDossierName
    property bool myvConnected
    property bool vekaConnected
    property bool vumoCardAvailable

    implicitWidth: 600
    implicitHeight: 450
    color: Style.patientPreview.backgroundColor

    // The lines every service block ends with.
    component IdentityLines: Column {
        spacing: 2

        Label {
            visible: root.address !== ""
            text: root.address
            font: Style.patientPreview.normalFont
            color: Style.patientPreview.textColor
        }
        Label {
            visible: root.address !== ""
            text: root.postalCode + " " + root.city
            font: Style.patientPreview.normalFont
            color: Style.patientPreview.textColor
        }
        Row {
            visible: root.ahvNumber !== ""
            spacing: 6
            Label {
                text: qsTr("AHV:")
                font: Style.patientPreview.normalFontBold
                color: Style.patientPreview.textColor
            }
            Label {
                text: root.ahvNumber
                font: Style.patientPreview.normalFont
                color: Style.patientPreview.textColor
            }
        }
        Row {
            visible: root.card !== ""
            spacing: 6
            Label {
                text: qsTr("Card #:")
                font: Style.patientPreview.normalFontBold
                color: Style.patientPreview.textColor
            }
            Label {
                text: root.card
                font: Style.patientPreview.normalFont
                color: Style.patientPreview.textColor
            }
        }
    }

    component ServiceBlock: Column {
        id: block
        property url icon
        property string heading
        default property alias lines: body.data

        width: parent.width
        spacing: 8

        Row {
            x: 20
            spacing: 10
            Image {
                width: 24
                height: 24
                sourceSize: Qt.size(24, 24)
                fillMode: Image.PreserveAspectFit
                source: block.icon
            }
            Column {
                id: body
                spacing: 4
                Label {
                    objectName: "serviceHeading"
                    text: block.heading
                    font: Style.patientPreview.serviceHeadFont
                    color: Style.patientPreview.textColor
                }
            }
        }
        Rectangle {
            x: 20
            width: parent.width - 40
            height: 1
            color: Style.sysTray.separatorLineColor
        }
    }

    Rectangle {
        id: head
        width: parent.width
        height: 115
        color: Style.patientPreview.headBackgroundColor

        Image {
            id: picture
            objectName: "previewPicture"
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            height: 95
            fillMode: Image.PreserveAspectFit
            source: root.gender === "male" ? "svg/patient_male_neutral.svg" : "svg/patient_female_neutral.svg"
        }

        Column {
            anchors.left: picture.right
            anchors.leftMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Label {
                objectName: "previewName"
                width: parent.width
                elide: Text.ElideRight
                text: root.name
                font: Style.patientPreview.headFont
                color: Style.patientPreview.headTextColor
            }
            Row {
                visible: root.birthdate !== ""
                spacing: 8
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: "svg/birthdaycake.svg"
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.birthdate
                    font: Style.patientPreview.normalFont
                    color: Style.patientPreview.headTextColor
                }
            }
        }
    }

    Column {
        y: head.height + 15
        width: parent.width
        spacing: 15

        ServiceBlock {
            objectName: "myvBlock"
            visible: root.myvConnected
            icon: "svg/icon_myvaccines.svg"
            heading: Shared.myvService

            Row {
                spacing: 6
                Label {
                    text: qsTr("Dossier:")
                    font: Style.patientPreview.normalFontBold
                    color: Style.patientPreview.textColor
                }
                Label {
                    text: root.myvDossierName
                    font: Style.patientPreview.normalFont
                    color: Style.patientPreview.textColor
                }
            }
            IdentityLines {}
        }

        ServiceBlock {
            objectName: "vekaBlock"
            visible: root.vekaConnected
            icon: "svg/card-green.svg"
            heading: qsTr("Insurance Card Service")
            IdentityLines {}
        }

        ServiceBlock {
            objectName: "cardReaderBlock"
            visible: root.vumoCardAvailable
            icon: "svg/card-green.svg"
            heading: qsTr("Vumo Card Reader")
            IdentityLines {}
        }
    }
}
