import QtQuick 2.15
import QtQuick.Controls 2.15
import Style 1.0

// The current patient: who it is on the left, four pages on the right and a
// button per page between them.
Rectangle {
    id: root

    property var model
    property var controller
    property var context

    width: 728
    height: 518
    color: "white"
    clip: true

    // A page button: the page's colour icon while it is shown, else the white
    // one, dimmed and inert while the page has nothing to show.
    component PageButton: Item {
        id: button
        property int page
        property bool available
        property url colorIcon
        property url whiteIcon
        readonly property bool current: pages.currentIndex === page

        width: 60
        height: 55
        opacity: current || available ? 1.0 : 0.3

        Image {
            anchors.centerIn: parent
            source: button.current ? button.colorIcon : button.whiteIcon
        }

        MouseArea {
            anchors.fill: parent
            enabled: button.available
            onClicked: {
                pages.currentIndex = button.page
                indicator.y = button.y
            }
        }
    }

    // A line of the identity column; a line without text takes no room. A
    // long one wraps, at most three lines, then is cut; the whole text shows
    // as a tooltip.
    component Line: Label {
        id: line
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        HoverHandler {
            id: lineHover
        }
        ToolTip {
            text: line.text
            visible: line.truncated && lineHover.hovered
            width: Math.min(implicitWidth, 360)
        }
        visible: text !== ""
        font: Style.patientDetails.mainNormalFont
        color: Style.patientDetails.mainTextColor
    }

    Rectangle {
        id: identity
        objectName: "identityColumn"
        width: 260
        height: 518
        color: Style.patientDetails.mainBackgroundColor

        Item {
            id: picture
            y: 115
            width: parent.width
            height: 105

            Rectangle {
                x: 0
                width: 7
                height: parent.height
                color: Style.patientDetails.mainLeftBarColor
            }

            Image {
                objectName: "genderPicture"
                anchors.horizontalCenter: parent.horizontalCenter
                height: parent.height
                fillMode: Image.PreserveAspectFit
                source: root.model.gender === "male" ? "svg/patient_male_neutral.svg"
                        : root.model.gender === "female" ? "svg/patient_female_neutral.svg" : ""
            }
        }

        Column {
            anchors.top: picture.bottom
            anchors.topMargin: 15
            x: 15
            width: parent.width - 30
            spacing: 6

            Line {
                objectName: "patientName"
                text: root.model.name
                font: Style.patientDetails.mainHeadFont
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.model.birthdate !== ""
                spacing: 6
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: "svg/birthdaycake.svg"
                }
                Label {
                    objectName: "patientBirthdate"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model.birthdate
                    font: Style.patientDetails.mainNormalFont
                    color: Style.patientDetails.mainTextColor
                }
            }
            Line { text: root.model.address }
            Line { text: (root.model.zipCode + " " + root.model.city).trim() }
            Line {
                objectName: "patientAhv"
                text: root.model.ahv !== "" ? "AHV: " + root.model.ahv : ""
            }
        }
    }

    Rectangle {
        id: pageColumn
        x: identity.width
        width: 60
        height: 518
        color: Style.patientDetails.mainBackgroundColor

        Rectangle {
            id: indicator
            objectName: "pageIndicator"
            width: 60
            height: 55
            color: Style.patientDetails.sectionHeadBackgroundColor

            Rectangle {
                width: 3
                height: parent.height
                color: Style.patientDetails.mainLeftBarColor
            }

            Behavior on y {
                NumberAnimation { duration: 100; easing.type: Easing.InOutQuad }
            }
        }

        Column {
            PageButton {
                objectName: "summaryPageButton"
                page: 0
                available: true
                colorIcon: "svg/icon_menu_1_color.svg"
                whiteIcon: "svg/icon_menu_1_white.svg"
            }
            PageButton {
                objectName: "cardPageButton"
                page: 1
                available: root.model.cardData.available === true
                colorIcon: "svg/icon_menu_2_color.svg"
                whiteIcon: "svg/icon_menu_2_white.svg"
            }
            PageButton {
                objectName: "vekaPageButton"
                page: 2
                available: root.model.veka.available
                colorIcon: "svg/icon_menu_3_color.svg"
                whiteIcon: "svg/icon_menu_3_white.svg"
            }
            PageButton {
                objectName: "myvPageButton"
                page: 3
                available: !root.model.myvaccines.isSearching && !root.model.myvaccines.serviceAbsent
                colorIcon: "svg/icon_menu_4_color.svg"
                whiteIcon: "svg/icon_menu_4_white.svg"
            }
        }
    }

    SwipeView {
        id: pages
        objectName: "detailsPages"
        x: pageColumn.x + pageColumn.width
        width: parent.width - x
        height: 518
        clip: true

        SearchBarPatientViewOverviewPage {
            objectName: "overviewPage"
            model: root.model
            controller: root.controller
            context: root.context
        }
        SearchBarPatientViewCardPage {
            objectName: "cardPage"
            model: root.model
        }
        SearchBarPatientViewVekaPage {
            objectName: "vekaPage"
            model: root.model
        }
        SearchBarPatientViewMyvPage {
            objectName: "myvPage"
            model: root.model
            context: root.context
            controller: root.controller
        }
    }
}
