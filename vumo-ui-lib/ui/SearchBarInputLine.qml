import QtQuick 2.15
import QtQuick.Controls 2.15

// The line the user types into, with the number of the card in the reader
// and the highlighted match as a suggestion behind the typed text.
FocusScope {
    id: root

    property string vekaNumber
    property string cardHolderName
    property string suggestedInput
    property alias text: textArea.text
    readonly property alias textDocument: textArea.textDocument

    signal submitted()
    signal previousField()
    signal autocomplete()

    // Empties the line without losing what the text follows.
    function clear() {
        textArea.clear()
    }

    function moveCursorToEnd() {
        textArea.cursorPosition = textArea.length
    }

    height: 50

    Image {
        id: magnifier
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        source: "svg/magnify_tool.svg"
    }

    Rectangle {
        id: separator
        x: magnifier.x + magnifier.width + 12
        width: 1
        height: parent.height - 20
        anchors.verticalCenter: parent.verticalCenter
        color: "#D8D8D8"
    }

    ButtonIcon {
        id: cardButton
        objectName: "cardButton"
        x: separator.x + 12
        anchors.verticalCenter: parent.verticalCenter
        visible: root.vekaNumber !== ""
        iconSource: "svg/card-green.svg"
        sizeEffectEnabled: false
        focusPolicy: Qt.NoFocus

        ToolTip.visible: hovered
        ToolTip.delay: 0
        ToolTip.text: qsTr("Card #: %1\nClick (or Tab) to jump to patient.").arg(root.vekaNumber)

        onClicked: root.autocomplete()
    }

    TextEdit {
        id: textArea
        objectName: "searchInput"
        x: (cardButton.visible ? cardButton.x + cardButton.width : separator.x) + 12
        width: logo.x - x - 12
        height: parent.height
        focus: true
        font.pixelSize: 24
        color: "#9DA1B2"
        selectByMouse: true
        verticalAlignment: TextEdit.AlignVCenter
        clip: true

        Keys.onPressed: function (event) {
            switch (event.key) {
            case Qt.Key_Return:
            case Qt.Key_Enter:
                event.accepted = true
                if (text !== "")
                    root.submitted()
                break
            case Qt.Key_Backspace:
                if (text === "") {
                    event.accepted = true
                    root.previousField()
                }
                break
            case Qt.Key_Tab:
            case Qt.Key_Right:
                event.accepted = true
                root.autocomplete()
                break
            case Qt.Key_Home:
                event.accepted = true
                cursorPosition = 0
                break
            case Qt.Key_End:
                event.accepted = true
                cursorPosition = length
                break
            }
        }

        Label {
            id: suggestion
            objectName: "suggestion"
            x: textArea.contentWidth + 20
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            visible: root.suggestedInput !== ""
            text: "- " + root.suggestedInput
            font.pixelSize: 18
            color: "#B2B2B2"
        }
    }

    Image {
        id: logo
        x: parent.width - width - 12
        anchors.verticalCenter: parent.verticalCenter
        height: 40
        fillMode: Image.PreserveAspectFit
        source: "svg/logo.svg"
    }
}
