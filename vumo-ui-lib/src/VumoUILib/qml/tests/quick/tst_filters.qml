import QtQuick 2.12
import QtTest 1.12
import SortFilterProxyModel 1.0
import SortFilterProxyModel 0.2

TestCase {
    id: testCase
    name: "Filters"

    function column(model, role) {
        var values = [];
        for (var row = 0; row < model.count; ++row)
            values.push(model.get(row, role));
        return values;
    }

    function range(first, last) {
        var values = [];
        for (var value = first; value <= last; ++value)
            values.push(value);
        return values;
    }

    // value 0 to 9, label "a" to "j"
    Component {
        id: numbersComponent
        ListModel {
            Component.onCompleted: {
                for (var i = 0; i < 10; ++i)
                    append({ value: i, label: String.fromCharCode(97 + i) });
            }
        }
    }
    property ListModel numbers: numbersComponent.createObject(testCase)

    Component {
        id: valueProxy
        SortFilterProxyModel {
            property alias filter: filter
            sourceModel: numbers
            filters: ValueFilter { id: filter; roleName: "value"; value: 3 }
        }
    }

    function test_disabledFilterAcceptsEveryRow_data() {
        return [ { tag: "plain", inverted: false, enabledCount: 1 },
                 { tag: "inverted", inverted: true, enabledCount: 9 } ];
    }

    function test_disabledFilterAcceptsEveryRow(data) {
        var proxy = createTemporaryObject(valueProxy, testCase);
        proxy.filter.inverted = data.inverted;
        compare(proxy.count, data.enabledCount);
        proxy.filter.enabled = false;
        compare(proxy.count, 10);
        proxy.filter.inverted = !data.inverted;
        compare(proxy.count, 10);
        proxy.filter.inverted = data.inverted;
        proxy.filter.enabled = true;
        compare(proxy.count, data.enabledCount);
    }

    function test_valueFilter_data() {
        return [
            { tag: "3", value: 3, inverted: false, expected: [3] },
            { tag: "inverted 3", value: 3, inverted: true, expected: [0, 1, 2, 4, 5, 6, 7, 8, 9] },
            { tag: "no value", value: undefined, inverted: false, expected: range(0, 9) },
            { tag: "inverted, no value", value: undefined, inverted: true, expected: [] },
        ];
    }

    function test_valueFilter(data) {
        var proxy = createTemporaryObject(valueProxy, testCase);
        proxy.filter.value = data.value;
        proxy.filter.inverted = data.inverted;
        compare(column(proxy, "value"), data.expected);
    }

    Component {
        id: indexProxy
        SortFilterProxyModel {
            property alias filter: filter
            sourceModel: numbers
            filters: IndexFilter { id: filter }
        }
    }

    function test_indexFilter_data() {
        return [
            { tag: "minimum -3", minimum: -3, maximum: undefined, expected: [7, 8, 9] },
            { tag: "maximum -1", minimum: undefined, maximum: -1, expected: range(0, 9) },
            { tag: "minimum 12 wraps", minimum: 12, maximum: undefined, expected: range(2, 9) },
            { tag: "maximum -11", minimum: undefined, maximum: -11, expected: [] },
            { tag: "minimum of letters is ignored", minimum: "abc", maximum: undefined, expected: range(0, 9) },
            { tag: "2 to 4", minimum: 2, maximum: 4, expected: [2, 3, 4] },
            { tag: "-3 to -2", minimum: -3, maximum: -2, expected: [7, 8] },
            { tag: "beyond the int range", minimum: 2147483647, maximum: -2147483648, expected: [] },
        ];
    }

    function test_indexFilter(data) {
        var proxy = createTemporaryObject(indexProxy, testCase);
        proxy.filter.minimumIndex = data.minimum;
        proxy.filter.maximumIndex = data.maximum;
        compare(column(proxy, "value"), data.expected);
    }

    Component {
        id: rangeProxy
        SortFilterProxyModel {
            property alias filter: filter
            sourceModel: numbers
            filters: RangeFilter { id: filter; roleName: "value" }
        }
    }

    function test_rangeFilter_data() {
        return [
            { tag: "minimum 5 exclusive", minimum: 5, minimumInclusive: false, maximum: undefined,
              maximumInclusive: true, expected: range(6, 9) },
            { tag: "minimum 5 inclusive", minimum: 5, minimumInclusive: true, maximum: undefined,
              maximumInclusive: true, expected: range(5, 9) },
            { tag: "only a maximum", minimum: undefined, minimumInclusive: false, maximum: 3,
              maximumInclusive: true, expected: range(0, 3) },
            { tag: "maximum 3 exclusive", minimum: undefined, minimumInclusive: true, maximum: 3,
              maximumInclusive: false, expected: range(0, 2) },
            { tag: "2 to 4", minimum: 2, minimumInclusive: true, maximum: 4,
              maximumInclusive: true, expected: range(2, 4) },
        ];
    }

    function test_rangeFilter(data) {
        var proxy = createTemporaryObject(rangeProxy, testCase);
        proxy.filter.minimumValue = data.minimum;
        proxy.filter.minimumInclusive = data.minimumInclusive;
        proxy.filter.maximumValue = data.maximum;
        proxy.filter.maximumInclusive = data.maximumInclusive;
        compare(column(proxy, "value"), data.expected);
    }

    ListModel {
        id: texts
        ListElement { text: "xa.by" }
        ListElement { text: "axb" }
        ListElement { text: "ab" }
        ListElement { text: "AB" }
    }

    Component {
        id: regExpProxy
        SortFilterProxyModel {
            property alias filter: filter
            sourceModel: texts
            filters: RegExpFilter { id: filter; roleName: "text" }
        }
    }

    function test_regExpFilter_data() {
        return [
            { tag: "fixed string a.b", pattern: "a.b", syntax: SortFilterProxyModel.FixedString,
              caseSensitivity: Qt.CaseSensitive, expected: ["xa.by"] },
            { tag: "regular expression a.b", pattern: "a.b", syntax: SortFilterProxyModel.RegExp,
              caseSensitivity: Qt.CaseSensitive, expected: ["xa.by", "axb"] },
            { tag: "case-insensitive AB", pattern: "AB", syntax: SortFilterProxyModel.RegExp,
              caseSensitivity: Qt.CaseInsensitive, expected: ["ab", "AB"] },
            { tag: "case-sensitive AB", pattern: "AB", syntax: SortFilterProxyModel.RegExp,
              caseSensitivity: Qt.CaseSensitive, expected: ["AB"] },
            { tag: "wildcard", pattern: "a?b", syntax: SortFilterProxyModel.Wildcard,
              caseSensitivity: Qt.CaseSensitive, expected: ["xa.by", "axb"] },
            { tag: "empty pattern", pattern: "", syntax: SortFilterProxyModel.RegExp,
              caseSensitivity: Qt.CaseSensitive, expected: ["xa.by", "axb", "ab", "AB"] },
        ];
    }

    function test_regExpFilter(data) {
        var proxy = createTemporaryObject(regExpProxy, testCase);
        proxy.filter.syntax = data.syntax;
        proxy.filter.caseSensitivity = data.caseSensitivity;
        proxy.filter.pattern = data.pattern;
        compare(column(proxy, "text"), data.expected);
    }

    Component {
        id: anyOfProxy
        SortFilterProxyModel {
            property alias container: container
            property alias first: first
            property alias second: second
            sourceModel: numbers
            filters: AnyOf {
                id: container
                ValueFilter { id: first; roleName: "value"; value: 2 }
                ValueFilter { id: second; roleName: "value"; value: 5 }
            }
        }
    }

    Component {
        id: allOfProxy
        SortFilterProxyModel {
            property alias container: container
            property alias first: first
            property alias second: second
            sourceModel: numbers
            filters: AllOf {
                id: container
                RangeFilter { id: first; roleName: "value"; minimumValue: 2 }
                RangeFilter { id: second; roleName: "value"; maximumValue: 5 }
            }
        }
    }

    function test_containers_data() {
        return [
            { tag: "any of", component: anyOfProxy, change: function(p) {}, expected: [2, 5] },
            { tag: "any of, one disabled", component: anyOfProxy,
              change: function(p) { p.first.enabled = false; }, expected: [5] },
            { tag: "any of, none enabled", component: anyOfProxy,
              change: function(p) { p.first.enabled = false; p.second.enabled = false; }, expected: [] },
            { tag: "any of, a child inverted", component: anyOfProxy,
              change: function(p) { p.first.inverted = true; }, expected: [0, 1, 3, 4, 5, 6, 7, 8, 9] },
            { tag: "any of, inverted", component: anyOfProxy,
              change: function(p) { p.container.inverted = true; }, expected: [0, 1, 3, 4, 6, 7, 8, 9] },
            { tag: "any of, emptied", component: anyOfProxy,
              change: function(p) { p.container.filters = []; }, expected: [] },
            { tag: "any of, disabled", component: anyOfProxy,
              change: function(p) { p.container.enabled = false; }, expected: range(0, 9) },
            { tag: "all of", component: allOfProxy, change: function(p) {}, expected: range(2, 5) },
            { tag: "all of, one disabled", component: allOfProxy,
              change: function(p) { p.second.enabled = false; }, expected: range(2, 9) },
            { tag: "all of, none enabled", component: allOfProxy,
              change: function(p) { p.first.enabled = false; p.second.enabled = false; }, expected: range(0, 9) },
            { tag: "all of, a child inverted", component: allOfProxy,
              change: function(p) { p.second.inverted = true; }, expected: range(6, 9) },
            { tag: "all of, emptied", component: allOfProxy,
              change: function(p) { p.container.filters = []; }, expected: range(0, 9) },
        ];
    }

    function test_containers(data) {
        var proxy = createTemporaryObject(data.component, testCase);
        data.change(proxy);
        compare(column(proxy, "value"), data.expected);
    }

    Component {
        id: nestedProxy
        SortFilterProxyModel {
            sourceModel: numbers
            filters: AllOf {
                AnyOf {
                    ValueFilter { roleName: "value"; value: 1 }
                    ValueFilter { roleName: "value"; value: 8 }
                    ExpressionFilter { expression: label === "e" }
                }
                ValueFilter { roleName: "value"; value: 8; inverted: true }
            }
        }
    }

    function test_nestedContainers() {
        var proxy = createTemporaryObject(nestedProxy, testCase);
        compare(column(proxy, "value"), [1, 4]);
    }

    Component {
        id: expressionProxy
        SortFilterProxyModel {
            property alias limit: limit
            sourceModel: numbers
            property QtObject limitHolder: QtObject { id: limit; property int value: 3 }
            filters: ExpressionFilter { expression: value < limit.value && label !== "b" }
        }
    }

    function test_expressionFilterFollowsWhatItReads() {
        var proxy = createTemporaryObject(expressionProxy, testCase);
        compare(column(proxy, "value"), [0, 2]);
        proxy.limit.value = 6;
        compare(column(proxy, "value"), [0, 2, 3, 4, 5]);
    }

    Component {
        id: rowExpressionProxy
        SortFilterProxyModel {
            sourceModel: numbers
            filters: ExpressionFilter { expression: label > "c" && index % 2 === 0 && model.value < 8 && model.index === index }
        }
    }

    function test_expressionFilterSeesTheRow() {
        var proxy = createTemporaryObject(rowExpressionProxy, testCase);
        compare(column(proxy, "label"), ["e", "g"]);
    }

    Component {
        id: failingExpressionProxy
        SortFilterProxyModel {
            sourceModel: numbers
            filters: ExpressionFilter { expression: noSuchObject.value > 2 }
        }
    }

    Component {
        id: objectExpressionProxy
        SortFilterProxyModel {
            sourceModel: numbers
            filters: ExpressionFilter { expression: ({ row: index }) }
        }
    }

    function test_expressionFilterPassesRowsOnFailure_data() {
        return [
            { tag: "script error", component: failingExpressionProxy,
              warning: /ReferenceError: noSuchObject is not defined/ },
            { tag: "not a bool", component: objectExpressionProxy, warning: /Can't convert result to bool/ },
        ];
    }

    function test_expressionFilterPassesRowsOnFailure(data) {
        // One warning per row.
        for (var row = 0; row < 10; ++row)
            ignoreWarning(data.warning);
        var proxy = createTemporaryObject(data.component, testCase);
        compare(proxy.count, 10);
    }

    Component {
        id: bareProxy
        SortFilterProxyModel {
            property alias container: container
            sourceModel: numbers
            filters: AllOf { id: container }
        }
    }

    Component {
        id: valueFilterComponent
        ValueFilter { roleName: "value" }
    }

    Component {
        id: anyOfComponent
        AnyOf {}
    }

    function test_filtersAddedAfterCompletion() {
        var proxy = createTemporaryObject(bareProxy, testCase);
        compare(proxy.count, 10);

        // Into the container, which the proxy model completed with.
        proxy.container.filters = [createTemporaryObject(valueFilterComponent, testCase, { value: 4 })];
        compare(column(proxy, "value"), [4]);

        // A container built apart, with its child, then given to the model.
        var container = createTemporaryObject(anyOfComponent, testCase);
        container.filters = [createTemporaryObject(valueFilterComponent, testCase, { value: 4 }),
                             createTemporaryObject(valueFilterComponent, testCase, { value: 6 })];
        proxy.filters = [container];
        compare(column(proxy, "value"), [4, 6]);
    }

    function test_destroyedFiltersAreDropped() {
        var proxy = createTemporaryObject(bareProxy, testCase);
        var topLevel = valueFilterComponent.createObject(testCase, { value: 3 });
        var child = valueFilterComponent.createObject(testCase, { value: 4 });
        proxy.filters = [proxy.container, topLevel];
        proxy.container.filters = [child];
        compare(proxy.count, 0);

        child.destroy();
        tryCompare(proxy, "count", 1);
        topLevel.destroy();
        tryCompare(proxy, "count", 10);

        // Both are gone for good: new rows are filtered without them.
        numbers.append({ value: 10, label: "k" });
        compare(proxy.count, 11);
        numbers.remove(10);
        compare(proxy.count, 10);
    }
}
