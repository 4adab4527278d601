import QtQuick 2.15

// Takes the place of a service page that is not part of the tree: the
// properties the services list hands over and the signal that closes it.
Rectangle {
    property var profilesModel: null
    property var mediWinCBViewModel: null
    property var myVaccinesViewModel: null
    property var veKaViewModel: null
    property var adSwissViewModel: null

    signal back()

    objectName: "servicePageStandIn"
    color: "#EFEFEF"

    Text {
        anchors.centerIn: parent
        text: "Service page"
    }
}
