import QtQuick 2.15
import QtQml.Models 2.15
import ch.orlaxe.vumo 1.0

// A delegate model that shows every row of `sourceModel`, each placed behind
// the rows whose `groupRole` value is not greater (plain comparison of the
// texts): rows that compare equal keep the order in which they arrived.
// Placed rows are not moved when their data change; a reset of the model
// places every row anew. The rows are placed in C++ as they arrive, a
// keystroke's thousands of rows at once, so the view only creates the
// delegates it shows.
DelegateModel {
    id: root

    property alias sourceModel: grouped.sourceModel
    property alias groupRole: grouped.groupRole

    model: GroupedListModel {
        id: grouped
    }
}
