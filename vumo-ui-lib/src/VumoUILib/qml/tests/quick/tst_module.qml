import QtQuick 2.12
import QtTest 1.12

// The module comes from the library alone: this runner registers nothing.
// The other tests use every creatable type.
TestCase {
    id: testCase
    name: "Module"

    function test_abstractTypesAreNotCreatable_data() {
        return [ { tag: "Filter", reason: "Filter is an abstract class" },
                 { tag: "Sorter", reason: "Sorter is an abstract class" } ];
    }

    function test_abstractTypesAreNotCreatable(data) {
        var error = "";
        try {
            Qt.createQmlObject("import SortFilterProxyModel 0.2; " + data.tag + " {}", testCase, "abstract");
        } catch (e) {
            error = e.qmlErrors.map(function(qmlError) { return qmlError.message; }).join();
        }
        compare(error, data.reason);
    }
}
