import QtQuick 2.12
import QtTest 1.12
import SortFilterProxyModel 1.0
import SortFilterProxyModel 0.2

TestCase {
    id: testCase
    name: "SortFilterProxyModel"

    function column(model, role) {
        var values = [];
        for (var row = 0; row < model.count; ++row)
            values.push(model.get(row, role));
        return values;
    }

    // Sorted by name, then rank: a1x and a1y are equal in both.
    ListModel {
        id: people
        ListElement { name: "b"; rank: 1; key: "b1" }
        ListElement { name: "a"; rank: 2; key: "a2" }
        ListElement { name: "b"; rank: 0; key: "b0" }
        ListElement { name: "a"; rank: 1; key: "a1x" }
        ListElement { name: "a"; rank: 1; key: "a1y" }
    }

    Component {
        id: sortedPeople
        SortFilterProxyModel {
            sourceModel: people
            sorters: RoleSorter { roleName: "rank" }
        }
    }

    function test_sort_data() {
        return [
            { tag: "sort role, then sorter, then source order", sortRoleName: "name", ascending: true, sorter: true,
              expected: ["a1x", "a1y", "a2", "b0", "b1"] },
            { tag: "descending sort role, the sorter keeps its direction", sortRoleName: "name", ascending: false,
              sorter: true, expected: ["b0", "b1", "a1x", "a1y", "a2"] },
            { tag: "sort role alone, ties in source order", sortRoleName: "name", ascending: true, sorter: false,
              expected: ["a2", "a1x", "a1y", "b1", "b0"] },
            { tag: "no sort role: the sorter, then source order", sortRoleName: "", ascending: true, sorter: true,
              expected: ["b0", "b1", "a1x", "a1y", "a2"] },
            { tag: "no sort role, descending: the sorter keeps its direction", sortRoleName: "", ascending: false,
              sorter: true, expected: ["b0", "b1", "a1x", "a1y", "a2"] },
            { tag: "neither: source order", sortRoleName: "", ascending: true, sorter: false,
              expected: ["b1", "a2", "b0", "a1x", "a1y"] },
        ];
    }

    function test_sort(data) {
        var proxy = createTemporaryObject(sortedPeople, testCase,
                                          { sortRoleName: data.sortRoleName, ascendingSortOrder: data.ascending });
        proxy.sorters[0].enabled = data.sorter;
        compare(column(proxy, "key"), data.expected);
    }

    function test_sortChangesAfterCompletion() {
        var proxy = createTemporaryObject(sortedPeople, testCase);
        compare(column(proxy, "key"), ["b0", "b1", "a1x", "a1y", "a2"]);
        proxy.sortRoleName = "name";
        compare(column(proxy, "key"), ["a1x", "a1y", "a2", "b0", "b1"]);
        proxy.ascendingSortOrder = false;
        compare(column(proxy, "key"), ["b0", "b1", "a1x", "a1y", "a2"]);
    }

    Component {
        id: filteredPeople
        SortFilterProxyModel {
            sourceModel: people
            filterRoleName: "rank"
        }
    }

    function test_filterValue_data() {
        return [
            { tag: "no value filters nothing", value: undefined, expected: ["b1", "a2", "b0", "a1x", "a1y"] },
            { tag: "0 hides the rows that are not 0", value: 0, expected: ["b0"] },
            { tag: "1", value: 1, expected: ["b1", "a1x", "a1y"] },
            { tag: "no row has it", value: 7, expected: [] },
        ];
    }

    function test_filterValue(data) {
        var proxy = createTemporaryObject(filteredPeople, testCase);
        proxy.filterValue = data.value;
        compare(column(proxy, "key"), data.expected);
        proxy.filterValue = undefined;
        compare(proxy.count, people.count);
    }

    ListModel {
        id: words
        ListElement { word: "Apple" }
        ListElement { word: "apricot" }
        ListElement { word: "a.b" }
        ListElement { word: "axb" }
        ListElement { word: "Banana" }
    }

    Component {
        id: filteredWords
        SortFilterProxyModel {
            sourceModel: words
            filterRoleName: "word"
        }
    }

    function test_filterPattern_data() {
        return [
            { tag: "regular expression", pattern: "^a", syntax: SortFilterProxyModel.RegExp,
              caseSensitivity: Qt.CaseSensitive, expected: ["apricot", "a.b", "axb"] },
            { tag: "case-insensitive", pattern: "^a", syntax: SortFilterProxyModel.RegExp,
              caseSensitivity: Qt.CaseInsensitive, expected: ["Apple", "apricot", "a.b", "axb"] },
            { tag: "fixed string", pattern: "a.b", syntax: SortFilterProxyModel.FixedString,
              caseSensitivity: Qt.CaseSensitive, expected: ["a.b"] },
            { tag: "empty pattern", pattern: "", syntax: SortFilterProxyModel.RegExp,
              caseSensitivity: Qt.CaseSensitive, expected: ["Apple", "apricot", "a.b", "axb", "Banana"] },
        ];
    }

    function test_filterPattern(data) {
        var proxy = createTemporaryObject(filteredWords, testCase);
        proxy.filterCaseSensitivity = data.caseSensitivity;
        proxy.filterPatternSyntax = data.syntax;
        proxy.filterPattern = data.pattern;
        compare(proxy.filterPattern, data.pattern);
        compare(proxy.filterPatternSyntax, data.syntax);
        compare(column(proxy, "word"), data.expected);
    }

    Component {
        id: emptyList
        ListModel {}
    }

    Component {
        id: fruitProxy
        SortFilterProxyModel {
            filterRoleName: "kind"
            filterValue: "fruit"
            sortRoleName: "name"
        }
    }

    function test_rolesArriveWithTheFirstRows_data() {
        return [
            { tag: "first rows refused until then", filterValue: "fruit", newSource: false,
              expected: ["apple", "pear"] },
            { tag: "first rows shown at once", filterValue: undefined, newSource: false,
              expected: ["apple", "leek", "pear"] },
            { tag: "another source without roles", filterValue: "fruit", newSource: true,
              expected: ["apple", "pear"] },
        ];
    }

    function test_rolesArriveWithTheFirstRows(data) {
        var list = createTemporaryObject(emptyList, testCase);
        var proxy = createTemporaryObject(fruitProxy, testCase, { sourceModel: list, filterValue: data.filterValue });
        compare(proxy.count, 0);
        compare(proxy.roleForName("name"), -1);
        if (data.newSource) {
            list = createTemporaryObject(emptyList, testCase);
            proxy.sourceModel = list;
        }

        list.append({ name: "pear", kind: "fruit" });
        list.append({ name: "leek", kind: "vegetable" });
        list.append({ name: "apple", kind: "fruit" });
        compare(column(proxy, "name"), data.expected);
    }

    function test_count() {
        var list = createTemporaryObject(emptyList, testCase);
        var proxy = createTemporaryObject(fruitProxy, testCase, { sourceModel: list });
        var spy = createTemporaryObject(countSpy, testCase, { target: proxy });

        list.append({ name: "fig", kind: "fruit" });
        list.append({ name: "kale", kind: "vegetable" });
        list.append([{ name: "plum", kind: "fruit" }, { name: "date", kind: "fruit" }]);
        compare(proxy.count, 3);
        verify(spy.count >= 2);

        spy.clear();
        list.remove(0);
        compare(proxy.count, 2);
        compare(spy.count, 1);

        // A new source resets the model.
        spy.clear();
        proxy.sourceModel = people;
        compare(proxy.count, 0);
        verify(spy.count >= 1);
        proxy.filterRoleName = "name";
        proxy.filterValue = "a";
        compare(proxy.count, 3);

        spy.clear();
        list.clear();
        compare(spy.count, 0);
    }

    Component {
        id: countSpy
        SignalSpy { signalName: "countChanged" }
    }

    Component {
        id: rankOneByName
        SortFilterProxyModel {
            sourceModel: people
            filterRoleName: "rank"
            filterValue: 1
            sortRoleName: "name"
        }
    }

    function test_rowAccess() {
        var proxy = createTemporaryObject(rankOneByName, testCase);
        compare(column(proxy, "key"), ["a1x", "a1y", "b1"]);

        var first = proxy.get(0);
        compare(first.key, "a1x");
        compare(first.name, "a");
        compare(first.rank, 1);
        compare(proxy.get(2, "key"), "b1");

        // Outside the model: the role names without values, or no value.
        var outside = proxy.get(3);
        compare(Object.keys(outside).sort(), ["key", "name", "rank"]);
        compare(outside.key, undefined);
        compare(proxy.get(-1, "key"), undefined);
        compare(proxy.get(0, "nosuchrole"), undefined);
        compare(proxy.roleForName("nosuchrole"), -1);
        verify(proxy.roleForName("key") >= 0);

        compare(proxy.mapToSource(0), 3);
        compare(proxy.mapToSource(2), 0);
        compare(proxy.mapToSource(3), -1);
        compare(proxy.mapToSource(-1), -1);
        compare(proxy.mapFromSource(0), 2);
        compare(proxy.mapFromSource(1), -1);
        compare(proxy.mapFromSource(99), -1);

        proxy.sourceModel = null;
        compare(proxy.mapFromSource(0), -1);
        compare(proxy.count, 0);
    }
}
