import QtQuick 2.15
import QtQuick.Controls 2.15
import Style 1.0
import "searchbar.js" as Shared

// The highlighted profile match: its credentials, by service.
Rectangle {
    id: root

    property string name
    property var credentials: []

    // The credentials of one service, by name.
    function credentialsOf(service) {
        var list = (credentials || []).filter(function (credential) { return credential.service === service })
        return list.sort(function (left, right) {
            return left.name < right.name ? -1 : left.name > right.name ? 1 : 0
        })
    }

    width: 528
    height: 518
    color: Style.profilePreview.backgroundColor

    component Section: Column {
        id: section
        property url icon
        property string heading
        default property alias entries: body.data

        width: parent.width
        spacing: 10

        Row {
            x: 20
            spacing: 10
            Image {
                width: 24
                height: 24
                sourceSize: Qt.size(24, 24)
                source: section.icon
            }
            Column {
                id: body
                spacing: 8
                Label {
                    objectName: "sectionHeading"
                    text: section.heading
                    font: Style.profilePreview.sectionHeadFont
                    color: Style.profilePreview.textColor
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

    component Bulleted: Row {
        property alias text: label.text
        spacing: 6
        Image {
            anchors.verticalCenter: label.verticalCenter
            source: "svg/bullet_point.svg"
        }
        Label {
            id: label
            objectName: "credentialName"
            width: Math.min(implicitWidth, 300)
            elide: Text.ElideRight
            font: Style.profilePreview.normalFont
            color: Style.profilePreview.textColor
        }
    }

    component Detail: Row {
        property string label
        property string value
        visible: value !== ""
        x: 14
        spacing: 4
        Label {
            text: parent.label
            font: Style.profilePreview.normalFont
            color: Style.profilePreview.textColor
        }
        Label {
            width: Math.min(implicitWidth, 300)
            elide: Text.ElideRight
            text: parent.value
            font: Style.profilePreview.normalFontThin
            color: Style.profilePreview.textColor
        }
    }

    Rectangle {
        id: head
        width: parent.width
        height: 115
        color: Style.profilePreview.headBackgroundColor

        Row {
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 15
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                sourceSize: Qt.size(36, 36)
                source: "svg/icon_file_blue.svg"
            }
            Label {
                objectName: "profileName"
                anchors.verticalCenter: parent.verticalCenter
                width: root.width - 110
                elide: Text.ElideRight
                text: root.name
                font: Style.profilePreview.headFont
                color: Style.profilePreview.headTextColor
            }
        }
    }

    Flickable {
        y: head.height
        width: parent.width
        height: parent.height - head.height
        clip: true
        contentHeight: sections.height + 30
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: sections
            y: 15
            width: parent.width
            spacing: 15

            Section {
                objectName: "myvCredentials"
                icon: "svg/icon_credential.svg"
                heading: Shared.myvService + qsTr(" credentials")

                Repeater {
                    model: root.credentialsOf(Shared.myvService)
                    delegate: Column {
                        spacing: 2
                        Bulleted { text: modelData.name }
                        Detail { label: qsTr("GLN:"); value: modelData.gln || "" }
                        Detail { label: qsTr("Organization: "); value: modelData.myvOrg || "" }
                    }
                }
            }

            Section {
                objectName: "vekaCredentials"
                icon: "svg/icon_credential_2.svg"
                heading: qsTr("VeKa Service credentials")

                Grid {
                    columns: 2
                    columnSpacing: 30
                    rowSpacing: 8
                    Repeater {
                        model: root.credentialsOf(Shared.vekaService)
                        delegate: Column {
                            spacing: 2
                            Bulleted { text: modelData.name }
                            Detail { label: qsTr("ZSR:"); value: modelData.zsr || "" }
                        }
                    }
                }
            }
        }
    }
}
