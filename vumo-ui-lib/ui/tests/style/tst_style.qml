import QtQuick 2.15
import QtTest 1.15
import Style 1.0
import "styletable.js" as Table

TestCase {
    name: "StyleSingleton"

    // Held as an object, the singleton lists its members to for-in.
    property QtObject style: Style

    function valueAt(path) {
        var value = Style;
        path.split(".").forEach(function (key) { value = value[key]; });
        return value;
    }

    // Every leaf of the singleton, as dotted paths.
    function leaves(object, prefix) {
        var result = [];
        for (var key in object) {
            var value = object[key];
            if (key === "objectName" || typeof value === "function")
                continue;
            if (value !== null && typeof value === "object" && value.hasOwnProperty !== undefined
                    && value.pixelSize === undefined && value.r === undefined)
                result = result.concat(leaves(value, prefix + key + "."));
            else
                result.push(prefix + key);
        }
        return result;
    }

    function test_membersMatchTheTable() {
        for (var path in Table.members) {
            var expected = Table.members[path];
            var actual = valueAt(path);
            verify(actual !== undefined, path + " exists");
            if (typeof expected === "string") {
                verify(Qt.colorEqual(actual, expected), path + ": " + actual + " is not " + expected);
            } else {
                compare(actual.pixelSize, expected.pixelSize, path + " pixel size");
                compare(actual.bold, expected.bold, path + " bold");
                compare(actual.italic, expected.italic, path + " italic");
                compare(actual.underline, expected.underline, path + " underline");
            }
        }
    }

    function test_noMembersBeyondTheTable() {
        var found = leaves(style, "").sort();
        compare(found, Object.keys(Table.members).sort());
    }
}
