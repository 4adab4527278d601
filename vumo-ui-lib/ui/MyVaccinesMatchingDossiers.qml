import QtQuick 2.15
import QtQuick.Controls 2.15
import Style 1.0
import "searchbar.js" as Shared

// Dossiers the vaccination-record service holds that may be the patient's:
// connect one, or create a new dossier instead.
Column {
    id: root

    property var matchingPatients
    property int hintWidth: 280
    // The chosen dossier's oid; empty when none is chosen.
    property string selectedPatient

    signal connectClicked(string oid)
    signal createClicked()

    spacing: 8

    // Hidden matches hold no choice.
    onVisibleChanged: {
        if (!visible)
            selectedPatient = ""
    }

    Row {
        spacing: 6
        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: "svg/bullet_point.svg"
        }
        Label {
            text: qsTr("Possibly matching dossiers:")
            font: Style.patientDetails.detailsTextFontBold
            color: Style.patientDetails.detailsTextColor
        }
    }

    Column {
        Repeater {
            model: root.matchingPatients
            delegate: RadioButton {
                objectName: "dossierChoice"
                size: 18
                text: model.displayName
                checked: root.selectedPatient !== "" && root.selectedPatient === model.oid
                onClicked: root.selectedPatient = model.oid
            }
        }
    }

    Label {
        width: root.hintWidth
        wrapMode: Text.WordWrap
        text: qsTr("If you are not sure which patient is the correct one, create a new dossier and ask the patient to merge potentially duplicate dossiers through ")
              + Shared.myvService.toLowerCase() + qsTr(" support.")
        font: Style.patientDetails.detailsTextFont
        color: Style.patientDetails.detailsTextColor
    }

    Row {
        spacing: 10
        Button {
            objectName: "connectButton"
            text: qsTr("Connect")
            enabled: root.selectedPatient !== ""
            onClicked: root.connectClicked(root.selectedPatient)
        }
        Button {
            objectName: "createInsteadButton"
            text: qsTr("Create new")
            onClicked: root.createClicked()
        }
    }
}
