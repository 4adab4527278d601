/*
 * Checks how GroupedListModel arranges a flat source by group and which signals it emits when the
 * source changes. Each case builds a new fixture, applies one change to the source and compares
 * the rows, the signals and the mapping back to source rows.
 */
#include "modeltestsupport.h"

#include <VumoUILib/model/groupedlistmodel.h>

#include <QStandardItemModel>

#include <functional>

using namespace modeltest;

namespace {

// Qt::UserRole is 256, so this is the 257 that the expected dataChanged line names.
constexpr int GroupRole = Qt::UserRole + 1;

QStandardItem *item(const QString &name, const QString &group)
{
    auto *item = new QStandardItem(name);
    item->setData(group, GroupRole);
    return item;
}

// b1 a1 b2 a2 c1 in the source, grouped by their letter.
struct Fixture
{
    QStandardItemModel source;
    GroupedListModel *grouped = new GroupedListModel(&source);

    Fixture()
    {
        // The grouping role is chosen by name, so the source must publish "group" for GroupRole.
        source.setItemRoleNames({{Qt::DisplayRole, "display"}, {GroupRole, "group"}});
        for (const auto &row : std::vector<std::pair<const char *, const char *>>{
                 {"b1", "B"}, {"a1", "A"}, {"b2", "B"}, {"a2", "A"}, {"c1", "C"}})
            source.appendRow(item(row.first, row.second));
        grouped->setGroupRole(QStringLiteral("group"));
        grouped->setSourceModel(&source);
    }

    QStringList rows() const
    {
        QStringList names;
        for (int row = 0; row < grouped->rowCount(); ++row)
            names << grouped->index(row).data().toString();
        return names;
    }
};

using GroupedList = ModelTest;

struct GroupCase
{
    const char *name;
    std::function<void(QStandardItemModel &)> change;
    QStringList expectedRows;
    QStringList expectedSignals;
};

// Removing source rows 1 and 2 takes out a1 and b2, grouped rows 0 and 3; row 3 goes first, which
// leaves the number 0 valid. The row whose group turns to Z stays at row 2.
TEST_F(GroupedList, PlacesArrivingRowsBehindTheirGroupAndKeepsPlacedRows)
{
    const std::vector<GroupCase> cases{
        {"rows already there, by group", [](QStandardItemModel &) {}, {"a1", "a2", "b1", "b2", "c1"}, {}},
        {"new rows go behind their group's rows, in source order, one insertion per group",
         [](QStandardItemModel &model) {
             // One insertion of three rows arrives as two: a00 and a0 at rows 2 to 3, then b0 at
             // 6, counted with the new A rows. a000 goes to row 4 although it is first in the
             // source.
             model.invisibleRootItem()->insertRows(0, {item("a00", "A"), item("b0", "B"), item("a0", "A")});
             model.insertRow(0, item("a000", "A"));
         },
         {"a1", "a2", "a00", "a0", "a000", "b1", "b2", "b0", "c1"},
         {"rowsInserted(-,2,3)", "rowsInserted(-,6,6)", "rowsInserted(-,4,4)"}},
        {"a group of its own lands between its neighbours",
         [](QStandardItemModel &model) { model.appendRow(item("ab", "AB")); },
         {"a1", "a2", "ab", "b1", "b2", "c1"},
         {"rowsInserted(-,2,2)"}},
        {"removed rows leave, the highest run first",
         [](QStandardItemModel &model) { model.removeRows(1, 2); },
         {"a2", "b1", "c1"},
         {"rowsRemoved(-,3,3)", "rowsRemoved(-,0,0)"}},
        {"a changed row keeps its place",
         [](QStandardItemModel &model) { model.item(0)->setData(QStringLiteral("Z"), GroupRole); },
         {"a1", "a2", "b1", "b2", "c1"},
         {"dataChanged(2,2,[257])"}},
        {"a re-sorted source is placed anew",
         [](QStandardItemModel &model) {
             // a0 first lands behind a2 at row 2. Sorting resets the model and places all rows in
             // the new source order, which brings a0 to the front.
             model.insertRow(0, item("a0", "A"));
             model.sort(0);
         },
         {"a0", "a1", "a2", "b1", "b2", "c1"},
         {"rowsInserted(-,2,2)", "modelReset()"}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Fixture fixture;
        checkModel(fixture.grouped);
        m_signals.take();
        // Watching starts after the fixture is filled, so only the signals of the change are
        // compared.
        m_signals.watchSignals(fixture.grouped, itemModelSignals());

        testCase.change(fixture.source);

        EXPECT_EQ(fixture.rows(), testCase.expectedRows);
        EXPECT_EQ(m_signals.take(), testCase.expectedSignals);
        EXPECT_EQ(fixture.grouped->count(), fixture.source.rowCount());
        EXPECT_EQ(fixture.grouped->roleNames(), fixture.source.roleNames());
        for (int row = 0; row < fixture.grouped->rowCount(); ++row) {
            EXPECT_EQ(fixture.grouped->index(row).data(),
                      fixture.source.index(fixture.grouped->sourceRow(row), 0).data())
                << row;
        }
    }
}

} // namespace
