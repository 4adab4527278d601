import QtQuick 2.15

// The current user profile and the current patient as tabs above the search
// bar; each slides up while it has a name and closes by its mark.
Row {
    id: root

    property string userName
    property string patientName

    signal closeUser()
    signal closePatient()

    spacing: 10

    SearchBarCard {
        objectName: "userTab"
        text: root.userName
        iconSource: "svg/icon_file_white.svg"
        onClosed: root.closeUser()

        Behavior on y {
            NumberAnimation { duration: 150 }
        }
    }

    SearchBarCard {
        objectName: "patientTab"
        text: root.patientName
        iconSource: "svg/icon_profil.svg"
        onClosed: root.closePatient()

        Behavior on y {
            NumberAnimation {}
        }
    }
}
