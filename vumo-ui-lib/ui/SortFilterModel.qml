import QtQuick 2.15
import QtQml.Models 2.15

// A delegate model that shows the rows its `pass` accepts, each placed by
// `lessThan` after every row that is not greater: rows that compare equal
// keep the order in which they arrived. Placed rows are not moved when their
// data change; a reset of the model places every row anew.
DelegateModel {
    id: root

    property var pass: function (item) { return true }
    property var lessThan: function (left, right) { return false }

    // Where an item goes among the shown ones: the upper bound of its place.
    function insertPosition(item) {
        var lower = 0
        var upper = items.count
        while (lower < upper) {
            var middle = Math.floor(lower + (upper - lower) / 2)
            if (lessThan(item.model, items.get(middle).model))
                upper = middle
            else
                lower = middle + 1
        }
        return lower
    }

    function placeUnsorted() {
        while (unsorted.count > 0) {
            var item = unsorted.get(0)
            if (pass(item.model)) {
                var index = insertPosition(item)
                item.groups = "items"
                items.move(item.itemsIndex, index)
            } else {
                item.groups = []
            }
        }
    }

    items.includeByDefault: false
    groups: DelegateModelGroup {
        id: unsorted
        name: "unsorted"
        includeByDefault: true
        onChanged: root.placeUnsorted()
    }
}
