import QtQuick 2.15
import QtTest 1.15
import ch.orlaxe.vumo 1.0

// The services list: a row for each offered service, which opens that
// service's page on top of the list until the page goes back.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    TrayTestCase {
        name: "Services"
        popup: loader.item

        readonly property var rowNames: ["mediWinCBRow", "myvRow", "vekaRow", "adSwissRow"]

        function stack() {
            return part("servicesPage");
        }

        function shownRows() {
            return rowNames.filter(function (name) { return part(name).visible; });
        }

        function init() {
            show();
            var selector = part("selectorGrid");
            mouseClick(selector.itemAtIndex(1));
            tryCompare(part("pages"), "currentIndex", 1);
            tryCompare(part("pages").contentItem, "contentX", part("pages").width);
            testSupport.clear();
        }

        function cleanup() {
            stack().pop(null);
            hide();
        }

        function test_withoutOfferedServicesOnlyTheHeadShows() {
            applicationModel.availableServices = [];
            compare(shownRows(), []);
            var head = part("servicesHead");
            verify(head.visible);
            compare(head.height, 80);
            compare(head.width, stack().width);
            save("services-none");
        }

        function test_rowOpensItsServicePage_data() {
            var models = sysTrayConfigurationModel.servicesViewModel;
            return [
                { tag: "MediWinCB", key: "MediWinCB", row: "mediWinCBRow", headline: "MediWin CB", page: "mediWinCBPage",
                  modelName: "mediWinCBViewModel", model: models.mediWinCBViewModel },
                { tag: "vaccination record", key: Deployment.myvServiceKey, row: "myvRow",
                  headline: Deployment.myvServiceDisplayName, page: "myvPage", modelName: "myVaccinesViewModel",
                  model: models.myVaccinesViewModel },
                { tag: "VeKa", key: "VeKa", row: "vekaRow", headline: "SASIS", page: "vekaPage", modelName: "veKaViewModel",
                  model: models.veKaViewModel },
                { tag: "ADSwiss", key: "ADSwiss-eZuweisung", row: "adSwissRow", headline: "ADSwiss - eZuweisung", page: "adSwissPage",
                  modelName: "adSwissViewModel", model: models.adSwissViewModel },
            ];
        }

        function test_rowOpensItsServicePage(data) {
            applicationModel.availableServices = [data.key];
            compare(shownRows(), [data.row]);
            var row = part(data.row);
            compare(row.headline, data.headline);
            save("services-" + data.key);

            mouseClick(row);
            compare(stack().depth, 2);
            var page = stack().currentItem;
            compare(page.objectName, data.page);
            compare(page.profilesModel, sysTrayConfigurationModel.profilesViewModel.profilesListModel);
            compare(page[data.modelName], data.model);
            verify(data.model, "the service's view model exists");

            // Back destroys the page and shows the list again.
            var destroyed = false;
            page.Component.destruction.connect(function () { destroyed = true; });
            page.back();
            compare(stack().depth, 1);
            compare(stack().currentItem.objectName, "servicesOverview");
            tryVerify(function () { return destroyed; }, 5000, "the page is destroyed");
            // Opening a service page dispatches nothing of its own.
            compare(actionTypes(), []);
        }

        function test_allOfferedServicesInTheirOrder() {
            applicationModel.availableServices = ["VeKa", "ADSwiss-eZuweisung", "MediWinCB", Deployment.myvServiceKey];
            compare(shownRows(), rowNames);
            part(rowNames[0]).parent.forceLayout();
            var previous = -1;
            rowNames.forEach(function (name) {
                var y = part(name).mapToItem(null, 0, 0).y;
                verify(y > previous, name + " below the row before it");
                previous = y;
            });
            save("services-all");
        }

        function test_rowLightsUpUnderThePointer() {
            applicationModel.availableServices = ["VeKa", "MediWinCB"];
            var row = part("vekaRow");
            // The rows are laid out after the list changed: the pointer is
            // moved again until it lands on the row.
            tryVerify(function () { mouseMove(row, 10, 10); return Qt.colorEqual(row.color, "#EFEFEF"); });
            var other = part("mediWinCBRow");
            tryVerify(function () { mouseMove(other, 10, 10); return Qt.colorEqual(row.color, "white"); });
        }

        function test_openServicePageOutlivesHiding() {
            applicationModel.availableServices = ["VeKa"];
            mouseClick(part("vekaRow"));
            compare(stack().depth, 2);
            var page = stack().currentItem;
            hide();
            show();
            compare(stack().depth, 2);
            compare(stack().currentItem, page);
            compare(part("pages").currentIndex, 1);
        }
    }
}
