import QtQuick 2.15
import QtQuick.Controls 2.15

// A page that introduces Vumo; no window places it yet.
Rectangle {
    width: 380
    height: 200
    color: "white"

    ScrollView {
        anchors.fill: parent
        clip: true

        Label {
            text: "Discover Vumo"
            font.bold: true
            color: "#103157"
        }
    }
}
