import QtQuick 2.15

// The search bar's content: the tabs above it, the input line, and below it
// either the matches with a preview or the current patient's details.
FocusScope {
    id: root

    property var controller
    property var context

    // The input line's text document, for the search highlighter.
    readonly property alias searchTextDocument: inputLine.textDocument

    readonly property bool hasSearchMatches: matchList.filteredCount > 0
    readonly property bool showSearchPanel: hasSearchMatches && inputLine.activeFocus
    readonly property bool showPatientDetails: context.patientModel.name !== "" && !showSearchPanel

    width: 728
    height: inputLine.height + Math.max(searchPanel.height, detailsPanel.height)

    onHasSearchMatchesChanged: matchList.currentIndex = 0

    SearchBarTabs {
        id: tabs
        userName: root.context.userModel.name
        patientName: root.context.patientModel.name
        onCloseUser: root.controller.resetUser()
        onClosePatient: root.controller.resetPatient()
    }

    // White under the input line and the search panel.
    Rectangle {
        width: parent.width
        height: inputLine.height + searchPanel.height
        color: "white"
    }

    SearchBarInputLine {
        id: inputLine
        objectName: "searchBarInputLine"
        width: parent.width
        focus: true

        vekaNumber: root.context.inputBarModel.vekaNumber
        cardHolderName: root.context.inputBarModel.cardHolderName
        text: root.context.inputBarModel.input
        suggestedInput: text !== "" ? matchList.selected : ""

        onTextChanged: {
            matchList.currentIndex = 0
            root.controller.setInput(text)
        }

        onSubmitted: {
            if (!root.hasSearchMatches)
                return
            root.controller.setItem(matchList.selectedId)
            root.controller.setInput("")
        }

        onPreviousField: root.controller.resetLastContextSetting()

        onAutocomplete: {
            if (suggestedInput !== "") {
                root.controller.setInput(suggestedInput)
                moveCursorToEnd()
            } else if (vekaNumber !== "") {
                root.controller.setPatientFromCard()
            }
        }

        // What the text area leaves: Up and Down move through the matches.
        Keys.onUpPressed: matchList.moveUp()
        Keys.onDownPressed: matchList.moveDown()
    }

    Item {
        id: searchPanel
        objectName: "searchPanel"
        y: inputLine.height
        width: parent.width
        height: root.showSearchPanel ? 518 : 0
        visible: height > 0
        clip: true

        Behavior on height {
            NumberAnimation { duration: 100; easing.type: Easing.InOutQuad }
        }

        onVisibleChanged: matchList.currentIndex = 0

        SearchBarListView {
            id: matchList
            objectName: "searchBarListView"
            width: 200
            height: 518
            model: root.context.filteredSearchListModel

            onSelectedIdChanged: {
                if (root.hasSearchMatches)
                    root.controller.selectItem(selectedId)
            }

            onSubmitted: {
                if (!root.hasSearchMatches)
                    return
                root.controller.setItem(selectedId)
                inputLine.clear()
            }
        }

        // Each preview is loaded when it is first to be seen, then kept.
        Loader {
            objectName: "patientPreview"
            x: matchList.width
            width: parent.width - matchList.width
            height: 518
            visible: root.context.patientPreviewModel.displayName !== ""
            onVisibleChanged: {
                if (!visible || status !== Loader.Null)
                    return
                setSource("PatientPreview.qml", {
                    "name": Qt.binding(function() { return root.context.patientPreviewModel.displayName }),
                    "birthdate": Qt.binding(function() { return root.context.patientPreviewModel.birthdate }),
                    "gender": Qt.binding(function() { return root.context.patientPreviewModel.gender }),
                    "address": Qt.binding(function() { return root.context.patientPreviewModel.address }),
                    "postalCode": Qt.binding(function() { return root.context.patientPreviewModel.postalCode }),
                    "city": Qt.binding(function() { return root.context.patientPreviewModel.city }),
                    "ahvNumber": Qt.binding(function() { return root.context.patientPreviewModel.ahv }),
                    "card": Qt.binding(function() { return root.context.patientPreviewModel.card }),
                    "myvDossierName": Qt.binding(function() {
                        return root.context.patientPreviewModel.myvPreviewModel.dossierName }),
                    "myvConnected": Qt.binding(function() {
                        return root.context.patientPreviewModel.myvPreviewModel.connected }),
                    "vekaConnected": Qt.binding(function() {
                        return root.context.patientPreviewModel.vekaPreviewModel.connected }),
                    "vumoCardAvailable": Qt.binding(function() {
                        return root.context.patientPreviewModel.vumoCardAvailable })
                })
            }
        }

        Loader {
            objectName: "profilePreview"
            x: matchList.width
            width: parent.width - matchList.width
            height: 518
            visible: root.context.profilePreviewModel.name !== ""
            onVisibleChanged: {
                if (!visible || status !== Loader.Null)
                    return
                setSource("ProfilePreview.qml", {
                    "name": Qt.binding(function() { return root.context.profilePreviewModel.name }),
                    "credentials": Qt.binding(function() { return root.context.profilePreviewModel.credentials })
                })
            }
        }
    }

    // The details are made for the first patient shown, then kept with their
    // pages and dialogs; until then none of their documents is loaded.
    function makePatientDetails() {
        if (detailsPanel.status !== Loader.Null)
            return
        detailsPanel.setSource("PatientDetailsPanel.qml", {
            "model": Qt.binding(function() { return root.context.patientModel }),
            "controller": Qt.binding(function() { return root.controller }),
            "context": Qt.binding(function() { return root.context })
        })
    }
    onShowPatientDetailsChanged: {
        if (showPatientDetails)
            makePatientDetails()
    }
    Component.onCompleted: {
        if (showPatientDetails)
            makePatientDetails()
    }

    Loader {
        id: detailsPanel
        objectName: "patientDetailsPanel"
        y: inputLine.height
        height: root.showPatientDetails ? 518 : 0
        visible: height > 0
        clip: true

        Behavior on height {
            NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }
    }
}
