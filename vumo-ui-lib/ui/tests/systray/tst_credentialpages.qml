import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import ch.orlaxe.vumo 1.0

// The layout the ADSwiss, VeKa and vaccination-record pages share: the two
// levels and the back control, the profile rows, deleting a credential, the
// status lamps and the renewal hint, and the hint over an empty profile list.
Item {
    id: root
    width: 200
    height: 200

    Loader {
        id: loader
        source: "qrc:/ui/systray.qml"
    }

    ServicePageTestCase {
        id: testCase
        name: "CredentialPages"
        popup: loader.item

        function pages() {
            return [
                { tag: "ADSwiss", key: "ADSwiss-eZuweisung", row: "adSwissRow", service: "ADSwiss", lamps: true,
                  rowHeight: 80, profilesHint: "Your credentials for ADSwiss can be organized in profiles. Add a profile in the 'Profile' view and come back to add credentials here." },
                { tag: "VeKa", key: "VeKa", row: "vekaRow", service: "VeKa", lamps: false, rowHeight: 60,
                  profilesHint: "" },
                { tag: "vaccination record", key: Deployment.myvServiceKey, row: "myvRow",
                  service: Deployment.myvServiceKey, lamps: true, rowHeight: 80,
                  profilesHint: "Your credentials for " + Deployment.myvServiceDisplayName + " can be organized in profiles. Add a profile in the 'Profile' view and come back to add credentials here." },
            ];
        }

        function open(data) {
            serviceKey = data.key;
            serviceRow = data.row;
            return openPage();
        }

        function credential(data, id, expiresInDays) {
            return { service: data.service, id: id, name: "Dr House", identifier: "7601000000017",
                     secondaryIdentifier: "house", secondaryName: "Practice House", expiresInDays: expiresInDays };
        }

        function cleanup() {
            closePage();
        }

        function test_backLeavesTheProfileFirst_data() { return pages(); }
        function test_backLeavesTheProfileFirst(data) {
            serviceReports.addProfile("p-1", "Dr A", [credential(data, "c-1", 365), credential(data, "c-2", 365)]);
            serviceReports.addProfile("p-2", "Dr B", []);
            // Another service's credential does not count.
            serviceReports.addProfile("p-3", "Dr C", [{ service: data.service === "VeKa" ? "ADSwiss" : "VeKa", id: "x" }]);
            open(data);
            var backs = 0;
            page.back.connect(function () { ++backs; });
            var list = pagePart("profileList");
            compare(list.count, 3);
            compare(findChild(rowOf(list, 0), "profileText").text, "Dr A (2)");
            compare(findChild(rowOf(list, 1), "profileText").text, "Dr B (0)");
            compare(findChild(rowOf(list, 2), "profileText").text, "Dr C (0)");
            save("credentials-" + data.key + "-profiles");

            openProfile(0);
            compare(pagePart("credentialsHeading").text, "Credentials for Dr A");
            compare(page.credentialsList.oid, "p-1");
            compare(page.credentialsList.count, 2);
            compare(rowOf(page.credentialsList, 0).height, data.rowHeight);
            save("credentials-" + data.key + "-list");

            var back = pagePart("backControl");
            mouseClick(back);
            compare(pagePart("mainLayout").currentIndex, 0);
            compare(backs, 0);
            compare(part("servicesPage").depth, 2);

            mouseClick(back);
            compare(backs, 1);
            compare(part("servicesPage").depth, 1);
            compare(actionTypes(), []);
        }

        function test_confirmedDeleteRemovesTheRowAtOnce_data() { return pages(); }
        function test_confirmedDeleteRemovesTheRowAtOnce(data) {
            serviceReports.addProfile("p-1", "Dr A", [credential(data, "c-1", 365), credential(data, "c-2", 365)]);
            open(data);
            openProfile(0);
            var confirmation = pagePart("deleteConfirmation");

            // "No" keeps the credential.
            mouseClick(findChild(rowOf(page.credentialsList, 1), "deleteButton"));
            tryCompare(confirmation, "opened", true);
            compare(confirmation.contentText, "Are you sure you want to delete the credential?");
            compare(confirmation.width, 250);
            compare(confirmation.height, 150);
            save("credentials-" + data.key + "-delete");
            mouseClick(confirmation.standardButton(Dialog.No));
            tryCompare(confirmation, "visible", false);
            compare(actionTypes(), []);
            compare(page.credentialsList.count, 2);

            mouseClick(findChild(rowOf(page.credentialsList, 1), "deleteButton"));
            tryCompare(confirmation, "opened", true);
            mouseClick(confirmation.standardButton(Dialog.Yes));
            compare(onlyActionOf("DELETE_PROFILE_CREDENTIAL"), { profileId: "p-1", credentialId: "c-2" });
            compare(page.credentialsList.count, 1);
            compare(page.credentialsList.credentials.get(0).credentialId, "c-1");
            tryCompare(confirmation, "visible", false);

            // The profile row counts what is left.
            mouseClick(pagePart("backControl"));
            compare(findChild(rowOf(pagePart("profileList"), 0), "profileText").text, "Dr A (1)");
        }

        function test_lampsAndRenewalHintByValidity_data() { return pages(); }
        function test_lampsAndRenewalHintByValidity(data) {
            serviceReports.addProfile("p-1", "Dr A", [credential(data, "expired", -2),
                                                     credential(data, "expiring", 10),
                                                     credential(data, "valid", 365)]);
            open(data);
            openProfile(0);
            var rows = [0, 1, 2].map(function (index) { return rowOf(page.credentialsList, index); });
            var lamps = rows.map(function (row) { return findChild(row, "statusLamp"); });
            if (!data.lamps) {
                verify(lamps.every(function (lamp) { return lamp === null; }), "no lamps");
                verify(rows.every(function (row) { return findChild(row, "renewalHint") === null; }), "no hint");
                return;
            }
            compare(lamps.map(function (lamp) { return String(lamp.source).replace(/.*\//, ""); }),
                    ["status_light_red.svg", "status_light_yellow.svg", "status_light_green.svg"]);

            // The hint and the taller row only while an expiring row is hovered.
            var expected = [true, true, false];
            for (var i = 0; i < rows.length; ++i) {
                var hint = findChild(rows[i], "renewalHint");
                verify(!hint.visible);
                compare(rows[i].height, 80);
                mouseMove(rows[i], 40, 10);
                tryCompare(hint, "visible", expected[i]);
                compare(rows[i].height, expected[i] ? 120 : 80);
                if (i === 0)
                    save("credentials-" + data.key + "-renewal");
                mouseMove(pagePart("credentialsHeading"), 5, 5);
                tryCompare(hint, "visible", false);
                compare(rows[i].height, 80);
            }
        }

        function test_hintOverAnEmptyProfileList_data() { return pages(); }
        function test_hintOverAnEmptyProfileList(data) {
            open(data);
            var hint = pagePart("emptyProfilesHint");
            compare(hint.visible, data.profilesHint !== "");
            compare(hint.text, data.profilesHint);
            save("credentials-" + data.key + "-no-profiles");
            serviceReports.addProfile("p-1", "Dr A", []);
            tryCompare(hint, "visible", false);
        }
    }
}
