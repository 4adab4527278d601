import QtQuick 2.15
import QtQuick.Controls 2.15
import Style 1.0
import ch.orlaxe.vumo 1.0

// The offered services; a click on one opens its page on top of the list,
// and the page's back signal returns to the list.
StackView {
    id: stack

    // The profiles list model, handed to every service page.
    property var profilesModel: null
    property var servicesViewModel: null
    // Its offered services decide which rows show.
    property var applicationModel: null

    readonly property var availableServices: applicationModel ? applicationModel.availableServices : []

    width: 360
    height: 360
    focus: true

    pushEnter: Transition {}
    pushExit: Transition {}
    popEnter: Transition {}
    popExit: Transition {}

    function offers(key) {
        return availableServices.indexOf(key) >= 0;
    }

    function openService(file, properties) {
        var page = stack.push(Qt.resolvedUrl(file), properties);
        if (page)
            page.back.connect(function () { stack.pop(); });
        return page;
    }

    initialItem: Column {
        objectName: "servicesOverview"

        Rectangle {
            objectName: "servicesHead"
            width: stack.width
            height: 80
            color: Style.sysTray.servicesPage.headBackgroundColor
            clip: true

            Image {
                anchors.top: parent.top
                anchors.right: parent.right
                height: 80
                source: "svg/services_background.svg"
                fillMode: Image.PreserveAspectCrop
            }

            Column {
                anchors.left: parent.left
                anchors.leftMargin: 30
                anchors.verticalCenter: parent.verticalCenter

                Label {
                    text: qsTr("Vumo connections")
                    color: "white"
                    font.pixelSize: 14
                    font.bold: true
                }

                Label {
                    text: qsTr("Your practice, connected.")
                    color: "white"
                    font.pixelSize: 12
                }
            }
        }

        Rectangle {
            width: stack.width
            height: 1
            color: Style.sysTray.separatorLineColor
        }

        ScrollView {
            objectName: "servicesList"
            width: stack.width
            height: stack.height - 81
            clip: true

            Column {
                width: stack.width

                SysTrayServicesListItem {
                    objectName: "mediWinCBRow"
                    width: stack.width
                    visible: stack.offers("MediWinCB")
                    color: "transparent"
                    headline: qsTr("MediWin CB")
                    subheadline: qsTr("Local patient information system")
                    iconSource: "png/MediWinCB.png"
                    onClicked: stack.openService("SysTrayServicesMediWinCBPage.qml", {
                        profilesModel: stack.profilesModel,
                        mediWinCBViewModel: stack.servicesViewModel ? stack.servicesViewModel.mediWinCBViewModel : null
                    })
                }

                SysTrayServicesListItem {
                    objectName: "myvRow"
                    width: stack.width
                    visible: stack.offers(Deployment.myvServiceKey)
                    color: "white"
                    headline: Deployment.myvServiceDisplayName
                    subheadline: qsTr("Vaccination records")
                    iconSource: "svg/icon_myvaccines.svg"
                    onClicked: stack.openService("SysTrayServicesMyvPage.qml", {
                        profilesModel: stack.profilesModel,
                        myVaccinesViewModel: stack.servicesViewModel ? stack.servicesViewModel.myVaccinesViewModel : null
                    })
                }

                SysTrayServicesListItem {
                    objectName: "vekaRow"
                    width: stack.width
                    visible: stack.offers("VeKa")
                    color: "transparent"
                    headline: qsTr("SASIS")
                    subheadline: qsTr("Insurance card service")
                    iconSource: "svg/icon-veka-service.svg"
                    onClicked: stack.openService("SysTrayServicesVekaPage.qml", {
                        profilesModel: stack.profilesModel,
                        veKaViewModel: stack.servicesViewModel ? stack.servicesViewModel.veKaViewModel : null
                    })
                }

                SysTrayServicesListItem {
                    objectName: "adSwissRow"
                    width: stack.width
                    visible: stack.offers("ADSwiss-eZuweisung")
                    color: "transparent"
                    headline: qsTr("ADSwiss - eZuweisung")
                    subheadline: qsTr("Medical document exchange")
                    iconSource: "png/ADSwiss.png"
                    onClicked: stack.openService("SysTrayServicesADSwissPage.qml", {
                        profilesModel: stack.profilesModel,
                        adSwissViewModel: stack.servicesViewModel ? stack.servicesViewModel.adSwissViewModel : null
                    })
                }
            }
        }
    }
}
