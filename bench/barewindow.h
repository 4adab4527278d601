#pragma once

// The bare QtQuick Controls window the user-interface figures measure the
// library against: a window, a text field and a list, nothing of ours.
namespace barewindow {

inline const char *qml = R"(
import QtQuick 2.15
import QtQuick.Controls 2.15
ApplicationWindow {
    width: 808
    height: 600
    visible: true
    TextField {
        id: field
        width: parent.width
        placeholderText: "Search"
    }
    ListView {
        anchors.top: field.bottom
        width: parent.width
        height: 500
        model: 20
        delegate: ItemDelegate {
            width: ListView.view.width
            text: "Row " + index
        }
    }
}
)";

} // namespace barewindow
