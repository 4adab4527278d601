import QtQuick 2.15
import QtQuick.Controls 2.15
import ch.orlaxe.vumo 1.0

// Who makes the software and which software it uses.
Popup {
    id: root

    // The run-time Qt version.
    property string qtVersion
    property font textFont: Qt.font({ pixelSize: 11 })
    property font textFontBold: Qt.font({ pixelSize: 11, bold: true })

    width: 340
    height: 200
    padding: 0
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: "#183257"
        opacity: 0.85
        radius: 3
        border.color: "#183257"
        border.width: 1
    }

    contentItem: Column {
        spacing: 10

        Rectangle {
            width: parent.width
            height: 25
            color: "#244D7F"
            radius: 3

            Label {
                anchors.centerIn: parent
                text: qsTr("About Vumo")
                color: "white"
                font.pixelSize: 12
                font.bold: true
            }

            ButtonIcon {
                objectName: "aboutCloseIcon"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                iconSource: "svg/button_close_dialog.svg"
                sizeEffectEnabled: false
                onClicked: root.close()
            }
        }

        Label {
            objectName: "homePageAddress"
            x: 20
            width: parent.width - 40
            text: Deployment.homePageText
            color: "lightgreen"
            font.pixelSize: 12

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: Qt.openUrlExternally(Deployment.homePageUrl)
            }
        }

        ScrollView {
            objectName: "aboutTexts"
            x: 20
            width: parent.width - 40
            height: root.height - y - 20
            clip: true

            Column {
                width: root.width - 40
                spacing: 5

                AboutText {
                    text: Deployment.contactLines.join("\n")
                }

                AboutText {
                    text: "OpenSSL"
                    font: root.textFontBold
                }

                AboutText {
                    text: qsTr("This product includes software developed by the OpenSSL Project for use in the OpenSSL Toolkit (http://www.openssl.org/). This product includes cryptographic software written by Eric Young (eay@cryptsoft.com). This product includes software written by Tim Hudson (tjh@cryptsoft.com).")
                }

                AboutText {
                    objectName: "qtHeading"
                    text: qsTr("Qt %1").arg(root.qtVersion)
                    font: root.textFontBold
                }

                AboutText {
                    text: qsTr("The Qt %1 libraries are distributed under the GNU Lesser General Public License version 3. Their source code is available at https://code.qt.io.").arg(root.qtVersion)
                }
            }
        }
    }

    component AboutText: Label {
        width: root.width - 40
        wrapMode: Text.WordWrap
        color: "white"
        font: root.textFont
    }
}
