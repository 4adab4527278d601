import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Style 1.0
import ch.orlaxe.vumo 1.0

// The profiles overview: every profile with the number of its credentials
// per offered service, and the dialogs that create, rename and delete
// profiles.
Rectangle {
    id: root

    // The configuration model; its profile list is shown.
    property var viewModel: null
    // The application model; its offered services are read.
    property var applicationModel: null

    readonly property var profiles: viewModel ? viewModel.profilesViewModel.profilesListModel : null
    readonly property var availableServices: applicationModel ? applicationModel.availableServices : []

    color: Style.sysTray.page.backgroundColor

    function openCreateDialog() {
        profileDialog.createNew = true;
        profileDialog.oid = "";
        nameField.text = "";
        profileDialog.open();
    }

    function openEditDialog(profile) {
        profileDialog.createNew = false;
        profileDialog.oid = profile.oid;
        nameField.text = profile.name;
        nameField.selectAll();
        profileDialog.open();
    }

    function openDeleteConfirmation(oid) {
        deleteConfirmation.oid = oid;
        deleteConfirmation.open();
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 35

            Label {
                anchors.left: parent.left
                anchors.leftMargin: 23
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Available profiles:")
                font: Style.sysTray.page.normalFont
                color: Style.sysTray.page.textColor
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#c9c9c9"
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "white"

            ListView {
                id: profileList
                objectName: "profileList"
                anchors.fill: parent
                clip: true
                model: root.profiles
                ScrollIndicator.vertical: ScrollIndicator {}

                delegate: ProfileEntry {
                    width: ListView.view.width
                }
            }

            Label {
                objectName: "emptyHint"
                anchors.centerIn: parent
                width: 0.7 * root.width
                visible: profileList.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Start by adding profiles to organize your credentials for the different services. The credentials can be added in the 'Service' section for each profile individually.")
                font: Style.sysTray.page.listDetailsThinFont
                color: Style.sysTray.page.textColor
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 55

            Button {
                objectName: "newProfileButton"
                anchors.centerIn: parent
                text: qsTr("New Profile")
                onClicked: root.openCreateDialog()
            }
        }
    }

    // One profile: a header row with its name and the edit and delete icons,
    // and, while expanded, its credential counts.
    component ProfileEntry: Rectangle {
        id: entry

        readonly property bool highlighted: entryHover.hovered

        color: Style.sysTray.page.backgroundColor
        height: entryColumn.implicitHeight
        state: "collapsed"

        states: [
            State { name: "collapsed" },
            State { name: "expanded" }
        ]

        HoverHandler {
            id: entryHover
        }

        Column {
            id: entryColumn
            width: parent.width

            Rectangle {
                objectName: "entryHeader"
                width: parent.width
                height: 45
                color: entry.state === "expanded" || entry.highlighted
                       ? Style.sysTray.page.listItemHighlightedBackgroundColor : "white"

                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        entry.ListView.view.currentIndex = index;
                        entry.state = entry.state === "expanded" ? "collapsed" : "expanded";
                    }
                }

                Label {
                    objectName: "profileName"
                    anchors.left: parent.left
                    anchors.leftMargin: 40
                    anchors.right: editIcon.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    text: model.name
                    font: Style.sysTray.page.listItemFont
                    color: Style.sysTray.page.textColor
                }

                ButtonIcon {
                    id: editIcon
                    objectName: "editIcon"
                    anchors.right: deleteIcon.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    iconSource: "svg/edit_button.svg"
                    ToolTip { text: qsTr("Edit profile") }
                    onClicked: {
                        console.log("edit profile " + model.oid);
                        root.openEditDialog(root.profiles.get(index));
                    }
                }

                ButtonIcon {
                    id: deleteIcon
                    objectName: "deleteIcon"
                    anchors.right: parent.right
                    anchors.rightMargin: 45
                    anchors.verticalCenter: parent.verticalCenter
                    iconSource: "svg/bin_buton.svg"
                    ToolTip { text: qsTr("Delete profile") }
                    onClicked: root.openDeleteConfirmation(model.oid)
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Style.sysTray.separatorLineColor
            }

            Column {
                objectName: "entryDetails"
                visible: entry.state === "expanded"
                x: 50
                width: parent.width - 50 - 60

                Item { width: 1; height: 15 }

                CredentialCount {
                    serviceKey: Deployment.myvServiceKey
                    label: Deployment.myvServiceDisplayName
                    credentials: model.myvCredentials
                }

                CredentialCount {
                    serviceKey: "VeKa"
                    label: qsTr("VeKa Service")
                    credentials: model.vekaCredentials
                }

                CredentialCount {
                    serviceKey: "ADSwiss-eZuweisung"
                    label: qsTr("ADSwiss")
                    credentials: model.adswissCredentials
                }

                Item { width: 1; height: 15 }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Style.sysTray.separatorLineColor
            }
        }
    }

    // One offered service of a profile: its name and how many credentials
    // the profile holds for it.
    component CredentialCount: Row {
        property string serviceKey
        property string label
        property var credentials: null

        readonly property int count: credentials ? credentials.count : 0

        objectName: "count-" + serviceKey
        visible: root.availableServices.indexOf(serviceKey) >= 0
        spacing: 8

        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: "svg/bullet_point.svg"
        }

        Label {
            text: parent.label
            font: Style.sysTray.page.listDetailsFont
            color: Style.sysTray.page.textColor
        }

        Label {
            objectName: "countText"
            text: parent.count + " " + (parent.count > 1 ? qsTr("credentials") : qsTr("credential"))
            font: Style.sysTray.page.listDetailsThinFont
            color: Style.sysTray.page.textColor
        }
    }

    Dialog {
        id: profileDialog
        objectName: "profileDialog"

        property bool createNew: true
        property string oid

        width: 250
        height: 150
        padding: 0
        modal: true
        focus: true
        title: createNew ? qsTr("New Profile") : qsTr("Edit Profile")
        standardButtons: Dialog.Cancel | Dialog.Save

        background: Rectangle {
            color: "white"
            radius: 4
        }

        contentItem: Item {
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 15
                anchors.rightMargin: 15
                spacing: 10

                Label {
                    text: qsTr("Name:")
                    font: Style.sysTray.page.listDetailsThinFont
                    color: Style.sysTray.page.textColor
                }

                TextField {
                    id: nameField
                    objectName: "profileNameField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Enter profile name")
                    focus: true
                }
            }
        }

        // Typing goes to the name, whatever had the focus when it closed.
        onOpened: nameField.forceActiveFocus()

        onAccepted: {
            if (createNew) {
                console.log("Create profile with name " + nameField.text);
                sysTrayProfilesController.createProfile("", nameField.text);
            } else {
                console.log("Update profile " + oid + " with name " + nameField.text);
                sysTrayProfilesController.updateProfile(oid, nameField.text);
                close();
            }
        }
    }

    Dialog {
        id: deleteConfirmation
        objectName: "deleteConfirmation"

        property string oid

        width: 250
        height: 180
        modal: true
        title: qsTr("Confirm Delete")
        contentText: qsTr("Are you sure you want to delete the profile? All contained credentials will be deleted.")
        standardButtons: Dialog.Yes | Dialog.No

        onAccepted: sysTrayProfilesController.deleteProfile(oid)
    }
}
