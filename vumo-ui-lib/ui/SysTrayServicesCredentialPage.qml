import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQml.Models 2.3
import QtQuick.Layouts 1.3
import Style 1.0

// The layout the credential pages of the services share: the head, the
// profiles on level 0, the credentials of one profile on level 1 and the
// confirmation of a delete. Each page gives its texts, its credential list
// role, its rows and its footer buttons.
Rectangle {
    id: page

    // The profile list model.
    property var profilesModel: null
    // The role of the profile rows that holds this service's credentials.
    property string credentialRole
    // Deletes through deleteProfileCredential(profileId, credentialId).
    property var controller: null

    property alias title: header.title
    property alias subtitle: header.subtitle
    property alias logoSource: header.logoSource
    property alias logoWidth: header.logoWidth
    // Shown over an empty profile list or credential list; empty: none.
    property string emptyProfilesText
    property string emptyCredentialsText
    // A row of the credential list.
    property alias credentialDelegate: credentialsList.delegate
    // The buttons under the credential list.
    property alias footerContent: footerRow.data

    readonly property alias mainLayout: mainLayout
    readonly property alias credentialsList: credentialsList

    signal back()

    color: Style.sysTray.page.backgroundColor

    function showProfile(index) {
        var row = profilesModel.get(index);
        credentialsList.name = row.name;
        credentialsList.oid = row.oid;
        credentialsList.credentials = row[credentialRole] || null;
        mainLayout.currentProfileIndex = index;
        mainLayout.currentIndex = 1;
    }

    // The credentials of the chosen profile as the profile list now holds
    // them. Rows move when profiles come or go: the profile is looked up by
    // its id, so another profile's credentials never show.
    function reloadCredentials() {
        if (!profilesModel)
            return;
        var index = mainLayout.currentProfileIndex;
        var row = profilesModel.get(index);
        if (!row || row.oid !== credentialsList.oid) {
            index = -1;
            row = null;
            for (var i = 0; i < profilesModel.count; ++i) {
                var candidate = profilesModel.get(i);
                if (candidate.oid === credentialsList.oid) {
                    index = i;
                    row = candidate;
                    break;
                }
            }
            mainLayout.currentProfileIndex = index;
        }
        credentialsList.credentials = row ? (row[credentialRole] || null) : null;
    }

    function openDeleteConfirmation(credentialId) {
        deleteConfirmation.credentialId = credentialId;
        deleteConfirmation.open();
    }

    // The lamp of a credential's validity.
    function lampSource(expired, aboutToExpire) {
        if (expired)
            return "svg/status_light_red.svg";
        if (aboutToExpire)
            return "svg/status_light_yellow.svg";
        return "svg/status_light_green.svg";
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SysTrayServicesPageHeader {
            id: header
            objectName: "pageHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 45
            onBackClicked: {
                if (mainLayout.currentIndex === 1)
                    mainLayout.currentIndex = 0;
                else
                    page.back();
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Style.sysTray.separatorLineColor
        }

        StackLayout {
            id: mainLayout
            objectName: "mainLayout"

            // The row of the chosen profile.
            property int currentProfileIndex: -1

            Layout.fillWidth: true
            Layout.fillHeight: true

            // Level 0: the profiles.
            ColumnLayout {
                spacing: 0

                Heading {
                    text: qsTr("Available profiles:")
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    color: "white"
                    clip: true

                    ListView {
                        id: profileList
                        objectName: "profileList"
                        anchors.fill: parent
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: page.profilesModel
                        ScrollBar.vertical: ScrollBar {}

                        delegate: Rectangle {
                            id: profileRow
                            objectName: "profileRow"
                            readonly property var credentials: model[page.credentialRole]
                            width: ListView.view.width
                            height: 40
                            color: profileHover.hovered ? Style.sysTray.page.listItemHighlightedBackgroundColor
                                                        : "transparent"

                            HoverHandler {
                                id: profileHover
                            }

                            MouseArea {
                                anchors.fill: parent
                                onClicked: page.showProfile(index)
                            }

                            Row {
                                x: 30
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8

                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    source: "svg/bullet_point.svg"
                                }

                                Label {
                                    objectName: "profileText"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: model.name + " (" + (profileRow.credentials ? profileRow.credentials.count : 0) + ")"
                                    font: Style.sysTray.page.listItemFont
                                    color: Style.sysTray.page.textColor
                                }
                            }

                            Image {
                                anchors.right: parent.right
                                anchors.rightMargin: 20
                                anchors.verticalCenter: parent.verticalCenter
                                source: "svg/enter_button.svg"
                            }

                            Rectangle {
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                height: 1
                                color: Style.sysTray.separatorLineColor
                            }
                        }
                    }

                    Label {
                        objectName: "emptyProfilesHint"
                        anchors.centerIn: parent
                        width: 0.7 * parent.width
                        visible: page.emptyProfilesText !== "" && profileList.count === 0
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: page.emptyProfilesText
                        font: Style.sysTray.page.listDetailsThinFont
                        color: Style.sysTray.page.textColor
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 55
                }
            }

            // Level 1: the credentials of one profile.
            ColumnLayout {
                spacing: 0

                Heading {
                    objectName: "credentialsHeading"
                    text: qsTr("Credentials for %1").arg(credentialsList.name)
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 225
                    color: "white"
                    clip: true

                    ListView {
                        id: credentialsList
                        objectName: "credentialsList"

                        property string name
                        property string oid
                        property var credentials: null

                        anchors.fill: parent
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: credentials
                        ScrollBar.vertical: ScrollBar {}
                    }

                    Label {
                        objectName: "emptyCredentialsHint"
                        anchors.centerIn: parent
                        width: 0.7 * parent.width
                        visible: page.emptyCredentialsText !== "" && credentialsList.count === 0
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: page.emptyCredentialsText
                        font: Style.sysTray.page.listDetailsThinFont
                        color: Style.sysTray.page.textColor
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 55

                    Row {
                        id: footerRow
                        objectName: "footerRow"
                        anchors.centerIn: parent
                        spacing: 20
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
            }
        }
    }

    component Heading: Item {
        property alias text: headingText.text

        Layout.fillWidth: true
        Layout.preferredHeight: 36

        Label {
            id: headingText
            anchors.left: parent.left
            anchors.leftMargin: 23
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: -1
            elide: Text.ElideRight
            font: Style.sysTray.page.normalFont
            color: Style.sysTray.page.textColor
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Style.sysTray.separatorLineColor
        }
    }

    Dialog {
        id: deleteConfirmation
        objectName: "deleteConfirmation"

        property string credentialId

        width: 250
        height: 150
        modal: true
        title: qsTr("Confirm Delete")
        contentText: qsTr("Are you sure you want to delete the credential?")
        standardButtons: Dialog.Yes | Dialog.No

        onAccepted: {
            page.controller.deleteProfileCredential(credentialsList.oid, credentialId);
            page.reloadCredentials();
        }
    }
}
