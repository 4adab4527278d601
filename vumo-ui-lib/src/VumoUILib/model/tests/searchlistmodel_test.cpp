/*
 * Checks which rows a SearchListModel holds and which signals it sends while items are replaced,
 * added or removed, and which of those rows a FilteredSearchListModel lets through by pattern and
 * tags. Both fixtures build on ModelTest, whose m_signals turns watched signals into lines of text
 * such as "rowsInserted(-,1,1)". A test prepares its model, drops the lines so far with
 * m_signals.take(), makes its change and compares the next take() with the exact lines expected.
 */
#include "modeltestsupport.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/model/filteredsearchlistmodel.h>
#include <VumoUILib/model/searchlistmodel.h>

#include <QRegularExpression>

using namespace modeltest;

namespace {

const QString vekaService = QStringLiteral("VeKa Service");
const QString cardReader = QStringLiteral("Vumo Card Reader");
const QString myv = VumoUILib::buildconstants::myvServiceDisplayName();

// "oid|displayName|source|tags" per row, in list order.
QStringList rows(const SearchListModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        // An empty field keeps its separator, so a group without a name reads
        // "e_profile||Profile|user".
        result << QStringList{index.data(SearchListModel::OidRole).toString(), index.data().toString(),
                              index.data(SearchListModel::SourceRole).toString(),
                              index.data(SearchListModel::TagsRole).toStringList().join(QLatin1Char(','))}
                      .join(QLatin1Char('|'));
    }
    return result;
}

class SearchList : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        checkModel(&model);
        // watch() takes the signals declared by the model's own class, such as rowCountChanged;
        // the inherited row signals have to be named through itemModelSignals().
        m_signals.watch(&model);
        m_signals.watchSignals(&model, itemModelSignals());
    }

    SearchListModel model;
};

struct UpdateCase
{
    const char *name;
    Items before;
    Items update;
    QStringList expectedRows;
    // In order of emission, for the last update alone. "rowsRemoved(-,0,2)" gives an invalid
    // parent, then the first and last row; "dataChanged(1,1,[])" gives two rows and an empty role
    // list.
    QStringList expectedSignals;
    // Applied before `before`, for a list whose order is not the key order.
    Items earlier = {};
};

// updateItems() first drops the rows whose key is missing from the map, from the highest row down.
// It then walks the map in key order: a known key updates its row in place, a new one is appended
// at the end.
TEST_F(SearchList, UpdateItemsChangesTheListInPlace)
{
    const auto anna = patient({"Anna"}, "Muster");
    // In the mixed case veka_1 to veka_5 fill rows 0 to 4. Row 2 is removed before row 1, so the
    // lower number still holds; veka_4 and veka_5 then sit in rows 1 and 2, where their changes
    // are announced, and the new ids get rows 3 and 4. In the interleaved case veka_2 and veka_4
    // hold rows 0 and 1, so walking the keys gives insert 2, change 0, insert 3, change 1.
    const std::vector<UpdateCase> cases{
        {"an empty map on an empty list", {}, {}, {}, {}},
        {"an empty map removes every row",
         {{{"veka_1", anna}, {"veka_2", anna}, {"veka_3", anna}}},
         {},
         {},
         {"rowsRemoved(-,0,2)", "rowCountChanged(0)"}},
        {"an unchanged map",
         {{{"veka_1", anna}, {"profile_1", group("Dr. Beispiel")}}},
         {{{"veka_1", patient({"Anna"}, "Muster")}, {"profile_1", group("Dr. Beispiel")}}},
         {"profile_1|Dr. Beispiel|Profile|user", "veka_1|Anna Muster|" + vekaService + "|patient"},
         {}},
        {"a changed display name",
         {{{"veka_1", anna}, {"veka_2", anna}, {"veka_3", anna}}},
         {{{"veka_1", anna}, {"veka_2", patient({"Anna"}, "Beispiel")}, {"veka_3", anna}}},
         {"veka_1|Anna Muster|" + vekaService + "|patient", "veka_2|Anna Beispiel|" + vekaService + "|patient",
          "veka_3|Anna Muster|" + vekaService + "|patient"},
         {"dataChanged(1,1,[])"}},
        {"absent ids go highest row first",
         {{{"veka_1", anna}, {"veka_2", anna}, {"veka_3", anna}, {"veka_4", anna}}},
         {{{"veka_2", anna}, {"veka_4", anna}}},
         {"veka_2|Anna Muster|" + vekaService + "|patient", "veka_4|Anna Muster|" + vekaService + "|patient"},
         {"rowsRemoved(-,2,2)", "rowCountChanged(3)", "rowsRemoved(-,0,0)", "rowCountChanged(2)"}},
        {"new ids are appended in key order behind the kept rows",
         {{{"veka_b", anna}}},
         {{{"veka_c", anna}, {"veka_a", anna}, {"veka_b", anna}}},
         {"veka_b|Anna Muster|" + vekaService + "|patient", "veka_a|Anna Muster|" + vekaService + "|patient",
          "veka_c|Anna Muster|" + vekaService + "|patient"},
         {"rowsInserted(-,1,1)", "rowCountChanged(2)", "rowsInserted(-,2,2)", "rowCountChanged(3)"}},
        {"rows keep their places whatever the key order: nothing moves",
         {{{"veka_c", anna}, {"veka_a", anna}, {"veka_b", anna}}},
         {{{"veka_a", patient({"Anna"}, "Beispiel")}, {"veka_b", anna}, {"veka_c", anna}}},
         {"veka_b|Anna Muster|" + vekaService + "|patient", "veka_a|Anna Beispiel|" + vekaService + "|patient",
          "veka_c|Anna Muster|" + vekaService + "|patient"},
         {"dataChanged(1,1,[])"},
         {{{"veka_b", anna}}}},
        {"changed neighbours are announced one by one",
         {{{"veka_1", anna}, {"veka_2", anna}, {"veka_3", anna}, {"veka_4", anna}}},
         {{{"veka_1", anna}, {"veka_2", patient({"Ben"}, "Muster")}, {"veka_3", patient({"Eva"}, "Muster")},
           {"veka_4", anna}}},
         {"veka_1|Anna Muster|" + vekaService + "|patient", "veka_2|Ben Muster|" + vekaService + "|patient",
          "veka_3|Eva Muster|" + vekaService + "|patient", "veka_4|Anna Muster|" + vekaService + "|patient"},
         {"dataChanged(1,1,[])", "dataChanged(2,2,[])"}},
        {"removed, changed and new rows in one map",
         {{{"veka_1", anna}, {"veka_2", anna}, {"veka_3", anna}, {"veka_4", anna}, {"veka_5", anna}}},
         {{{"veka_1", anna}, {"veka_4", patient({"Ben"}, "Muster")}, {"veka_5", group("Dr. Beispiel")},
           {"veka_6", anna}, {"veka_7", anna}}},
         {"veka_1|Anna Muster|" + vekaService + "|patient", "veka_4|Ben Muster|" + vekaService + "|patient",
          "veka_5|Dr. Beispiel|Profile|user", "veka_6|Anna Muster|" + vekaService + "|patient",
          "veka_7|Anna Muster|" + vekaService + "|patient"},
         {"rowsRemoved(-,2,2)", "rowCountChanged(4)", "rowsRemoved(-,1,1)", "rowCountChanged(3)",
          "dataChanged(1,1,[])", "dataChanged(2,2,[])", "rowsInserted(-,3,3)", "rowCountChanged(4)",
          "rowsInserted(-,4,4)", "rowCountChanged(5)"}},
        {"changes and new ids interleave in key order",
         {{{"veka_2", anna}, {"veka_4", anna}}},
         {{{"veka_1", anna}, {"veka_2", patient({"Ben"}, "Muster")}, {"veka_3", anna},
           {"veka_4", patient({"Eva"}, "Muster")}}},
         {"veka_2|Ben Muster|" + vekaService + "|patient", "veka_4|Eva Muster|" + vekaService + "|patient",
          "veka_1|Anna Muster|" + vekaService + "|patient", "veka_3|Anna Muster|" + vekaService + "|patient"},
         {"rowsInserted(-,2,2)", "rowCountChanged(3)", "dataChanged(0,0,[])", "rowsInserted(-,3,3)",
          "rowCountChanged(4)", "dataChanged(1,1,[])"}},
        {"every id replaced",
         {{{"veka_a1", anna}, {"veka_a2", anna}, {"veka_a3", anna}}},
         {{{"veka_b1", anna}, {"veka_b2", anna}}},
         {"veka_b1|Anna Muster|" + vekaService + "|patient", "veka_b2|Anna Muster|" + vekaService + "|patient"},
         {"rowsRemoved(-,2,2)", "rowCountChanged(2)", "rowsRemoved(-,1,1)", "rowCountChanged(1)",
          "rowsRemoved(-,0,0)", "rowCountChanged(0)", "rowsInserted(-,0,0)", "rowCountChanged(1)",
          "rowsInserted(-,1,1)", "rowCountChanged(2)"}},
        {"a row whose key stays is kept even when its entry is no longer listed",
         {{{"veka_1", anna}, {"veka_2", anna}}},
         {{{"veka_1", organization("org-2")}, {"veka_2", nullptr}}},
         {"veka_1|Anna Muster|" + vekaService + "|patient", "veka_2|Anna Muster|" + vekaService + "|patient"},
         {}},
        {"sources by key, names, and what is not listed",
         {},
         {{{"a_vumocard_1", namelessPatient()},
           {"b_myv_veka_2", patient({"Anna", "Maria"}, "Muster")},
           {"c_veka_3", patient({}, "Muster")},
           {"d_manualcard_4", anna},
           {"e_profile", group(QString())},
           {"f_organization", organization("org-1")},
           {"g_empty", nullptr}}},
         {"a_vumocard_1|na|" + cardReader + "|patient", "b_myv_veka_2|Anna Maria Muster|" + myv + "|patient",
          "c_veka_3| Muster|" + vekaService + "|patient", "e_profile||Profile|user"},
         {"rowsInserted(-,0,0)", "rowCountChanged(1)", "rowsInserted(-,1,1)", "rowCountChanged(2)",
          "rowsInserted(-,2,2)", "rowCountChanged(3)", "rowsInserted(-,3,3)", "rowCountChanged(4)"}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // One model serves all cases. Rows left over from the previous one would keep their places
        // and shift the expected row numbers.
        model.updateItems({});
        // Rows that exist keep their places, so this pass decides which come first: with veka_b
        // added here, `before` can only put veka_a and veka_c behind it.
        model.updateItems(testCase.earlier.map());
        model.updateItems(testCase.before.map());
        // Drops what the preparation announced, so that the next take() holds the signals of the
        // update alone.
        m_signals.take();

        model.updateItems(testCase.update.map());

        EXPECT_EQ(rows(model), testCase.expectedRows);
        EXPECT_EQ(m_signals.take(), testCase.expectedSignals);
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.index(row).data(SearchListModel::IconRole), QVariant(QStringLiteral("png/patient.png")));
    }
    // The organization of the last case gets no row, only this message.
    EXPECT_TRUE(m_log.contains(QStringLiteral("Unhandled resource in matching item list with id: \"org-1\""),
                               QStringLiteral("ch.orlaxe.vumo.vumoui.searchlistmodel")))
        << m_log.dump().toStdString();
}

// The oid identifies a row: an unknown one is appended, a known one is overwritten in place, and
// an identical item sends nothing. An item's fields are display name, icon, tags, oid and source,
// in that order.
TEST_F(SearchList, AddSearchItemReplacesTheRowOfTheSameOid)
{
    model.addSearchItem({"Anna", "icon", {"patient"}, "1", "Source"});
    model.addSearchItem({"Ben", "icon", {"patient"}, "2", "Source"});
    m_signals.take();

    model.addSearchItem({"Ben", "icon", {"patient"}, "2", "Source"});
    EXPECT_EQ(m_signals.take(), QStringList());
    model.addSearchItem({"Ben", "icon", {"patient", "user"}, "2", "Source"});
    EXPECT_EQ(m_signals.take(), QStringList{"dataChanged(1,1,[])"});
    model.addSearchItem({"Anna", "icon", {"patient"}, "1", "Other"});
    EXPECT_EQ(m_signals.take(), QStringList{"dataChanged(0,0,[])"});
    EXPECT_EQ(rows(model), (QStringList{"1|Anna|Other|patient", "2|Ben|Source|patient,user"}));

    // Oids out of order, and after a removal, are found as well.
    model.addSearchItem({"Cleo", "icon", {"patient"}, "0", "Source"});
    model.addSearchItem({"Cleo", "icon", {"user"}, "0", "Source"});
    model.addSearchItem({"Ben", "icon", {"patient"}, "2", "Source"});
    // The order so far is Anna, Ben, Cleo. Dropping row 0 moves Ben to 0 and Cleo to 1, so a
    // lookup that kept the old row numbers would miss Cleo, and one that still knew Anna would not
    // append her as row 2.
    model.removeRows(0, 1, QModelIndex());
    m_signals.take();
    model.addSearchItem({"Cleo", "icon", {"patient"}, "0", "Source"});
    model.addSearchItem({"Anna", "icon", {"patient"}, "1", "Source"});
    EXPECT_EQ(m_signals.take(), (QStringList{"dataChanged(1,1,[])", "rowsInserted(-,2,2)", "rowCountChanged(3)"}));
    EXPECT_EQ(rows(model), (QStringList{"2|Ben|Source|patient", "0|Cleo|Source|patient", "1|Anna|Source|patient"}));
}

// A refused call returns false, sends nothing and removes nothing, even when part of the range
// exists. With three rows, {2, 2} would need row 3, and it is not cut down to the one row that is
// there.
TEST_F(SearchList, RemoveRowsRefusesEmptyAndOutOfRangeRanges)
{
    for (const char *oid : {"1", "2", "3"})
        model.addSearchItem({oid, QString(), {}, oid, QString()});
    m_signals.take();

    for (const auto &range : std::vector<std::pair<int, int>>{{0, 0}, {0, -1}, {-1, 1}, {2, 2}, {3, 1}, {1, 5}}) {
        EXPECT_FALSE(model.removeRows(range.first, range.second, QModelIndex())) << range.first << "," << range.second;
    }
    EXPECT_EQ(m_signals.take(), QStringList());
    EXPECT_EQ(model.rowCount(), 3);

    // The parent passed here is a valid index, yet top-level rows are removed and the signal
    // reports "-" as their parent.
    EXPECT_TRUE(model.removeRows(1, 2, model.index(0)));
    EXPECT_EQ(m_signals.take(), (QStringList{"rowsRemoved(-,1,2)", "rowCountChanged(1)"}));
    // The list still finds its rows by oid after a removal.
    model.addSearchItem({"One", QString(), {}, "1", QString()});
    // "1" was still listed and got its new name in place, while "3" went with the range and is
    // appended again as row 1.
    model.addSearchItem({"3", QString(), {}, "3", QString()});
    EXPECT_EQ(rows(model), (QStringList{"1|One||", "3|3||"}));
}

TEST_F(SearchList, DataAndRoles)
{
    model.addSearchItem({"Anna", "icon", {"patient"}, "1", "Source"});
    // Written as numbers, not enum names, so that a shift in the enum's values shows up here. The
    // model's own roles start at Qt::UserRole + 1, which is 257; UserRole itself holds no data.
    const QHash<int, QByteArray> roles{{0, "displayName"}, {257, "icon"}, {258, "tags"}, {259, "oid"}, {260, "source"}};
    EXPECT_EQ(model.roleNames(), roles);
    EXPECT_EQ(model.index(0).data(258), QVariant(QStringList{"patient"}));
    EXPECT_FALSE(model.index(0).data(Qt::UserRole).isValid());
    EXPECT_FALSE(model.index(0).data(Qt::DecorationRole).isValid());
    // With one item there is no row 1, and asking for it yields an invalid QVariant.
    EXPECT_FALSE(model.data(model.index(1), Qt::DisplayRole).isValid());
}

// --- the filter ----------------------------------------------------------

class FilteredSearchList : public ModelTest
{
protected:
    // The items probe the pattern "(^|\s)al" and the tags: oid 3 has "al" only inside a word, oid
    // 4 has no tags and oid 5 has two.
    void SetUp() override
    {
        ModelTest::SetUp();
        for (const SearchListModel::SearchItem &item : std::vector<SearchListModel::SearchItem>{
                 {"Alpha Beta", QString(), {"patient"}, "1", QString()},
                 {"Beta ALPHA", QString(), {"user"}, "2", QString()},
                 {"Xalpha Beta", QString(), {"patient"}, "3", QString()},
                 {"Alfred", QString(), {}, "4", QString()},
                 {"Albert Keller", QString(), {"user", "patient"}, "5", QString()}})
            source.addSearchItem(item);
        checkModel(&filtered);
    }

    QStringList shown() const
    {
        QStringList names;
        for (int row = 0; row < filtered.rowCount(); ++row)
            names << filtered.index(row, 0).data().toString();
        return names;
    }

    // The option lets "al" match "ALPHA" too. The pattern itself is passed on unchanged, so an
    // invalid one reaches the filter as it is.
    void setInput(const QString &pattern)
    {
        filtered.setFilterRegularExpression(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    }

    // Must be declared before `filtered`, which takes its address on construction and is destroyed
    // before it.
    SearchListModel source;
    FilteredSearchListModel filtered{&source, nullptr};
};

struct FilterCase
{
    const char *pattern;
    QStringList allowed;
    QStringList excluded;
    QStringList expected;
};

// A row has to match the pattern and also pass the tags. With "user" allowed only rows carrying it
// stay, so the untagged Alfred drops out; with "patient" excluded Alpha Beta and Albert Keller go
// and Alfred stays. If "user" is in both lists, the allowed list decides. Tags compare
// case-sensitively, so "Patient" hides nothing.
TEST_F(FilteredSearchList, PassesRowsByPatternAndTags)
{
    // The first pattern is valid but asks for a character before the start of the text, so it
    // matches no name.
    const std::vector<FilterCase> cases{
        {".\\A", {}, {}, {}},
        {"(^|\\s)al", {}, {}, {"Alpha Beta", "Beta ALPHA", "Alfred", "Albert Keller"}},
        {"(^|\\s)al", {}, {"patient"}, {"Beta ALPHA", "Alfred"}},
        {"(^|\\s)al", {}, {"Patient"}, {"Alpha Beta", "Beta ALPHA", "Alfred", "Albert Keller"}},
        {"(^|\\s)al", {"user"}, {}, {"Beta ALPHA", "Albert Keller"}},
        {"(^|\\s)al", {"user"}, {"user"}, {"Beta ALPHA", "Albert Keller"}},
        {"(^|\\s)al", {"nobody"}, {}, {}},
        // What the user types goes in unescaped: a broken pattern shows nothing.
        {"(^|\\s)(al", {}, {}, {}},
    };
    EXPECT_EQ(shown(), QStringList()) << "nothing shows before a pattern is set";
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.pattern);
        setInput(QString::fromLatin1(testCase.pattern));
        for (const QString &tag : testCase.allowed)
            filtered.addAllowedTag(tag);
        for (const QString &tag : testCase.excluded)
            filtered.addExcludedTag(tag);

        EXPECT_EQ(shown(), testCase.expected);
        EXPECT_EQ(filtered.count(), testCase.expected.size());

        // This empties the excluded list as well, which the next case relies on: "patient" left
        // over from the third case would hide two rows in the fourth.
        filtered.setAllowedTags({});
    }
}

// The filter runs inside tagFilterChanged, so the count's announcements may
// come before it; they are checked apart.
QStringList withoutCount(QStringList lines)
{
    lines.removeAll(QStringLiteral("countChanged()"));
    return lines;
}

TEST_F(FilteredSearchList, TagListsAnnounceTheirChangesAndCountFollows)
{
    setInput(QStringLiteral("(^|\\s)al"));
    // Watching starts after the pattern is set, so whatever that sends stays out of the log.
    m_signals.watch(&filtered);

    filtered.addExcludedTag(QStringLiteral("patient"));
    QStringList log = m_signals.take();
    EXPECT_TRUE(log.contains(QStringLiteral("countChanged()")));
    EXPECT_EQ(withoutCount(log), (QStringList{"excludedTagsChanged([patient])", "tagFilterChanged()"}));
    EXPECT_EQ(filtered.count(), 2);

    filtered.addExcludedTag(QStringLiteral("patient"));
    EXPECT_EQ(m_signals.take(), QStringList());
    EXPECT_EQ(filtered.excludedTags(), QStringList{"patient"});

    // Removing a tag that is not there still announces the list.
    filtered.removeExcludedTag(QStringLiteral("user"));
    // The whole log is compared here, so the absence of countChanged() is part of the check: no
    // row came or went.
    EXPECT_EQ(m_signals.take(), (QStringList{"excludedTagsChanged([patient])", "tagFilterChanged()"}));

    filtered.removeLastExcludedTag();
    EXPECT_EQ(filtered.count(), 4);
    EXPECT_EQ(withoutCount(m_signals.take()), (QStringList{"excludedTagsChanged([])", "tagFilterChanged()"}));
    // Both lists are empty by now, so neither call has anything to remove or announce.
    filtered.removeLastExcludedTag();
    filtered.removeLastAllowedTag();
    EXPECT_EQ(m_signals.take(), QStringList());

    // Allowed tags may repeat; removing takes every occurrence.
    filtered.addAllowedTag(QStringLiteral("user"));
    filtered.addAllowedTag(QStringLiteral("user"));
    EXPECT_EQ(filtered.allowedTags(), (QStringList{"user", "user"}));
    // An ASSERT, since the next check depends on which row this is: with "user" allowed, row 0 is
    // Beta ALPHA and row 1 Albert Keller.
    ASSERT_EQ(filtered.index(1, 0).data().toString(), QStringLiteral("Albert Keller"));
    // The row carries "user" once, and the repeated entry in the allowed list does not make it
    // count twice.
    EXPECT_EQ(filtered.allowedTagCount(filtered.index(1, 0)), 1);
    filtered.removeAllowedTag(QStringLiteral("user"));
    EXPECT_EQ(filtered.allowedTags(), QStringList());
    m_signals.take();

    // Setting the excluded list also announces the allowed one, though that was empty already.
    filtered.setExcludedTags({QStringLiteral("user")});
    EXPECT_EQ(withoutCount(m_signals.take()),
              (QStringList{"excludedTagsChanged([user])", "allowedTagsChanged([])", "tagFilterChanged()"}));
    filtered.setAllowedTags({QStringLiteral("patient")});
    EXPECT_EQ(withoutCount(m_signals.take()), (QStringList{"allowedTagsChanged([patient])", "tagFilterChanged()"}));
    EXPECT_EQ(filtered.excludedTags(), QStringList());
}

TEST_F(FilteredSearchList, FollowsItsSourceAndSortsByWhereTheMatchStarts)
{
    setInput(QStringLiteral("(^|\\s)al"));
    m_signals.watch(&filtered);
    source.addSearchItem({"Walter Alder", QString(), {}, "6", QString()});
    EXPECT_EQ(filtered.count(), 5);
    // Only signals of the filter's own class are watched, so the new row shows up as
    // countChanged() and not as rowsInserted.
    EXPECT_EQ(m_signals.take(), QStringList{"countChanged()"});
    source.clear();
    EXPECT_EQ(filtered.count(), 0);

    source.addSearchItem({"Beta Alpha", QString(), {}, "1", QString()});
    source.addSearchItem({"Gamma Beta Alpha", QString(), {}, "2", QString()});
    source.addSearchItem({"Alpha", QString(), {}, "3", QString()});
    source.addSearchItem({"Aldo", QString(), {}, "4", QString()});
    EXPECT_EQ(shown(), (QStringList{"Beta Alpha", "Gamma Beta Alpha", "Alpha", "Aldo"})) << "source order";
    // Rows sort by where the match starts, and the match includes the space: 4 in "Beta Alpha", 10
    // in "Gamma Beta Alpha", 0 in both "Alpha" and "Aldo". Those two tie and keep their source
    // order, where sorting by name would put Aldo first.
    filtered.sort(0);
    EXPECT_EQ(shown(), (QStringList{"Alpha", "Aldo", "Beta Alpha", "Gamma Beta Alpha"}));
}

} // namespace
