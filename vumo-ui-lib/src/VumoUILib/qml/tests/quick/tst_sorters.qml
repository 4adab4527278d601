import QtQuick 2.12
import QtTest 1.12
import SortFilterProxyModel 1.0
import SortFilterProxyModel 0.2

TestCase {
    id: testCase
    name: "Sorters"

    function column(model, role) {
        var values = [];
        for (var row = 0; row < model.count; ++row)
            values.push(model.get(row, role));
        return values;
    }

    // p2x and p2y are equal in rank and size.
    ListModel {
        id: parts
        ListElement { key: "p3"; rank: 3; size: 1 }
        ListElement { key: "p1"; rank: 1; size: 2 }
        ListElement { key: "p2x"; rank: 2; size: 1 }
        ListElement { key: "p4"; rank: 4; size: 2 }
        ListElement { key: "p2y"; rank: 2; size: 1 }
    }
    readonly property var sourceOrder: ["p3", "p1", "p2x", "p4", "p2y"]

    Component {
        id: rankProxy
        SortFilterProxyModel {
            property alias sorter: sorter
            sourceModel: parts
            sorters: RoleSorter { id: sorter; roleName: "rank" }
        }
    }

    function test_roleSorter_data() {
        return [
            { tag: "ascending", enabled: true, ascending: true, expected: ["p1", "p2x", "p2y", "p3", "p4"] },
            { tag: "descending, ties in source order", enabled: true, ascending: false,
              expected: ["p4", "p3", "p2x", "p2y", "p1"] },
            { tag: "disabled", enabled: false, ascending: true, expected: sourceOrder },
            { tag: "disabled descending", enabled: false, ascending: false, expected: sourceOrder },
        ];
    }

    function test_roleSorter(data) {
        var proxy = createTemporaryObject(rankProxy, testCase);
        proxy.sorter.ascendingOrder = data.ascending;
        proxy.sorter.enabled = data.enabled;
        compare(column(proxy, "key"), data.expected);
        // Switching it back on or off sorts again.
        proxy.sorter.enabled = !data.enabled;
        proxy.sorter.enabled = data.enabled;
        compare(column(proxy, "key"), data.expected);
        proxy.sorter.enabled = !data.enabled;
        verify(column(proxy, "key").join() !== data.expected.join());
    }

    Component {
        id: twoSortersProxy
        SortFilterProxyModel {
            property alias first: first
            property alias second: second
            sourceModel: parts
            sorters: [
                RoleSorter { id: first; roleName: "size" },
                RoleSorter { id: second; roleName: "rank"; ascendingOrder: false }
            ]
        }
    }

    function test_firstSorterThatTellsRowsApartDecides_data() {
        return [
            { tag: "both", firstEnabled: true, expected: ["p3", "p2x", "p2y", "p4", "p1"] },
            { tag: "first disabled", firstEnabled: false, expected: ["p4", "p3", "p2x", "p2y", "p1"] },
        ];
    }

    function test_firstSorterThatTellsRowsApartDecides(data) {
        var proxy = createTemporaryObject(twoSortersProxy, testCase);
        proxy.first.enabled = data.firstEnabled;
        compare(column(proxy, "key"), data.expected);
    }

    SortFilterProxyModel {
        id: emptyScriptFirst
        sourceModel: parts
        sorters: [ ExpressionSorter {}, RoleSorter { roleName: "rank" } ]
    }

    SortFilterProxyModel {
        id: undecidedScriptFirst
        sourceModel: parts
        sorters: [ ExpressionSorter { expression: false }, RoleSorter { roleName: "rank" } ]
    }

    SortFilterProxyModel {
        id: reversedByIndex
        sourceModel: parts
        sorters: ExpressionSorter { expression: modelLeft.index > modelRight.index }
    }

    SortFilterProxyModel {
        id: bySizeThenRank
        sourceModel: parts
        sorters: [
            ExpressionSorter { expression: modelLeft.size < modelRight.size },
            RoleSorter { roleName: "rank" }
        ]
    }

    SortFilterProxyModel {
        id: descendingScript
        sourceModel: parts
        sorters: ExpressionSorter { expression: modelLeft.rank < modelRight.rank; ascendingOrder: false }
    }

    function test_expressionSorter_data() {
        return [
            { tag: "empty script: the next sorter decides", proxy: emptyScriptFirst,
              expected: ["p1", "p2x", "p2y", "p3", "p4"] },
            { tag: "true for neither order: the next sorter decides", proxy: undecidedScriptFirst,
              expected: ["p1", "p2x", "p2y", "p3", "p4"] },
            { tag: "by the rows' index", proxy: reversedByIndex, expected: ["p2y", "p4", "p2x", "p1", "p3"] },
            { tag: "by a role, then the next sorter", proxy: bySizeThenRank,
              expected: ["p2x", "p2y", "p3", "p1", "p4"] },
            { tag: "descending", proxy: descendingScript, expected: ["p4", "p3", "p2x", "p2y", "p1"] },
        ];
    }

    function test_expressionSorter(data) {
        compare(column(data.proxy, "key"), data.expected);
    }

    QtObject {
        id: direction
        property bool up: true
    }

    SortFilterProxyModel {
        id: followsDirection
        sourceModel: parts
        sorters: ExpressionSorter {
            expression: direction.up ? modelLeft.rank < modelRight.rank : modelLeft.rank > modelRight.rank
        }
    }

    function test_expressionSorterFollowsWhatItReads() {
        compare(column(followsDirection, "key"), ["p1", "p2x", "p2y", "p3", "p4"]);
        direction.up = false;
        compare(column(followsDirection, "key"), ["p4", "p3", "p2x", "p2y", "p1"]);
        direction.up = true;
        compare(column(followsDirection, "key"), ["p1", "p2x", "p2y", "p3", "p4"]);
    }

    Component {
        id: rankSorterComponent
        RoleSorter { roleName: "rank" }
    }

    Component {
        id: unsortedProxy
        SortFilterProxyModel { sourceModel: parts }
    }

    function test_sortersAddedAndDestroyedAfterCompletion() {
        var proxy = createTemporaryObject(unsortedProxy, testCase);
        var sorter = rankSorterComponent.createObject(testCase);
        proxy.sorters = [sorter];
        compare(column(proxy, "key"), ["p1", "p2x", "p2y", "p3", "p4"]);

        sorter.destroy();
        tryVerify(function() { return column(proxy, "key").join() === sourceOrder.join(); });
        // Gone for good: a new row is placed without it.
        parts.append({ key: "p0", rank: 0, size: 0 });
        compare(column(proxy, "key"), sourceOrder.concat(["p0"]));
        parts.remove(5);
    }
}
