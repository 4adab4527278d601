pragma Singleton
import QtQuick 2.15

// Colours and fonts of every page of the tray popup and the search bar.
QtObject {
    readonly property QtObject title: QtObject {
        readonly property color backgroundColor: "#183257"
        readonly property font textFont: Qt.font({ pixelSize: 11 })
        readonly property color textColor: "white"
    }

    readonly property QtObject tabs: QtObject {
        readonly property color backgroundColor: "#183257"
        readonly property color textColor: "white"
        readonly property font textFont: Qt.font({ pixelSize: 15 })
    }

    readonly property QtObject searchList: QtObject {
        readonly property color itemBackgroundHighlightedColor: "#c9c9c9"
        readonly property color itemBackgroundColor: "#F3F4F7"
        readonly property color sectionBackgroundColor: "#282c38"
        readonly property color sectionHeadColor: "#9da1b2"
        readonly property font sectionHeadFont: Qt.font({ pixelSize: 12, bold: true })
        readonly property font itemFont: Qt.font({ pixelSize: 12 })
        readonly property color itemTextColor: "#9DA1B2"
        readonly property color itemTextHighlightedColor: "white"
    }

    readonly property QtObject patientPreview: QtObject {
        readonly property font headFont: Qt.font({ pixelSize: 24, bold: true })
        readonly property font normalFont: Qt.font({ pixelSize: 12 })
        readonly property font normalFontBold: Qt.font({ pixelSize: 12, bold: true })
        readonly property font serviceHeadFont: Qt.font({ pixelSize: 13, bold: true })
        readonly property color textColor: "#244D7F"
        readonly property color headTextColor: "white"
        readonly property color headBackgroundColor: "#244D7F"
        readonly property color backgroundColor: "#EAEAEA"
    }

    readonly property QtObject profilePreview: QtObject {
        readonly property font headFont: Qt.font({ pixelSize: 24, bold: true })
        readonly property font sectionHeadFont: Qt.font({ pixelSize: 14, bold: true })
        readonly property font normalFont: Qt.font({ pixelSize: 12, bold: true })
        readonly property font normalFontThin: Qt.font({ pixelSize: 12 })
        readonly property color headTextColor: "white"
        readonly property color headBackgroundColor: "#244D7F"
        readonly property color backgroundColor: "#EAEAEA"
        readonly property color textColor: "#244D7F"
    }

    readonly property QtObject patientDetails: QtObject {
        readonly property color mainLeftBarColor: "#84ABDB"
        readonly property color mainBackgroundColor: "#224C7E"
        readonly property color mainTextColor: "white"
        readonly property font mainHeadFont: Qt.font({ pixelSize: 20, bold: true })
        readonly property font mainNormalFont: Qt.font({ pixelSize: 13 })
        readonly property font detailsHeadFont: Qt.font({ pixelSize: 18, bold: true })
        readonly property font detailsSectionHeadFont: Qt.font({ pixelSize: 13, bold: true })
        readonly property font detailsSubsectionHeadFont: Qt.font({ pixelSize: 12, bold: true })
        readonly property font detailsTextFont: Qt.font({ pixelSize: 12 })
        readonly property font detailsTextFontBold: Qt.font({ pixelSize: 12, bold: true })
        readonly property font detailsListItemFont: Qt.font({ pixelSize: 12 })
        readonly property font detailsLinkFont: Qt.font({ pixelSize: 12, underline: true })
        readonly property color detailsTextColor: "#244D7F"
        readonly property color detailsBackgroundColor: "#EAEAEA"
        readonly property color sectionHeadTextColor: "white"
        readonly property color sectionHeadBackgroundColor: "#84ABDB"
    }

    readonly property QtObject sysTray: QtObject {
        readonly property color separatorLineColor: "#D8D8D8"

        readonly property QtObject servicesPage: QtObject {
            readonly property color headBackgroundColor: "#85ACDA"
        }

        readonly property QtObject page: QtObject {
            readonly property color backgroundColor: "#F7F7F7"
            readonly property color listItemHighlightedBackgroundColor: "#EFEFEF"
            readonly property color textColor: "#244D7F"
            readonly property font normalFont: Qt.font({ pixelSize: 14, bold: true })
            readonly property font listItemFont: Qt.font({ pixelSize: 12, bold: true })
            readonly property font listDetailsFont: Qt.font({ pixelSize: 12, bold: true })
            readonly property font listDetailsThinFont: Qt.font({ pixelSize: 12 })
            readonly property font listDetailsItalicFont: Qt.font({ pixelSize: 12, italic: true })
        }
    }
}
