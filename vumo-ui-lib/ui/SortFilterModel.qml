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
    // Rows mostly arrive in order, so the end is tried first.
    function insertPosition(item) {
        var upper = items.count
        if (upper === 0 || !lessThan(item.model, items.get(upper - 1).model))
            return upper
        var lower = 0
        while (lower < upper) {
            var middle = Math.floor(lower + (upper - lower) / 2)
            if (lessThan(item.model, items.get(middle).model))
                upper = middle
            else
                lower = middle + 1
        }
        return lower
    }

    // Each placed item changes the group again; the loop that runs already
    // takes those items too.
    property bool placing: false

    function placeUnsorted() {
        if (placing)
            return
        placing = true
        try {
            while (unsorted.count > 0) {
                var item = unsorted.get(0)
                if (pass(item.model)) {
                    var index = insertPosition(item)
                    item.groups = "items"
                    if (item.itemsIndex !== index)
                        items.move(item.itemsIndex, index)
                } else {
                    item.groups = []
                }
            }
        } finally {
            placing = false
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
