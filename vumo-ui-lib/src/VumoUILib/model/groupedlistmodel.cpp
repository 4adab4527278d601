/*
 * Shows the rows of another model sorted by the text of one role, without copying their data.
 * m_sourceRows maps each shown row to its source row, and m_values holds the text that placed it;
 * the two vectors always change together and m_values stays ascending. Reads go through the map to
 * the source. A source reset, a new source or a new role rebuilds the map, while insertions and
 * removals patch it and announce only the rows concerned. A removal takes two steps, one before
 * and one after the source drops its rows.
 */
#include "groupedlistmodel.h"

#include <QCoreApplication>
#include <QQmlEngine>

#include <algorithm>

Q_LOGGING_CATEGORY(groupedListModelLogging, "ch.orlaxe.vumo.vumoui.groupedlistmodel")

namespace {

void registerGroupedListModel()
{
    qmlRegisterType<GroupedListModel>("ch.orlaxe.vumo", 1, 0, "GroupedListModel");
}

// Registered while the Qt application object is constructed, in every
// process that loads the library: the library's own QML uses it.
Q_COREAPP_STARTUP_FUNCTION(registerGroupedListModel)

} // namespace

GroupedListModel::GroupedListModel(QObject *parent) : QAbstractListModel(parent) {}

QAbstractItemModel *GroupedListModel::sourceModel() const
{
    return m_source;
}

void GroupedListModel::setSourceModel(QAbstractItemModel *source)
{
    if (source == m_source)
        return;
    // The old source may live on, and its signals would otherwise keep altering a map that now
    // describes another model. The stored handles also cover the lambdas, which cannot be named in
    // a disconnect.
    for (const QMetaObject::Connection &connection : qAsConst(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_source = source;
    if (source) {
        m_connections
            << connect(source, &QAbstractItemModel::rowsInserted, this, &GroupedListModel::sourceRowsInserted)
            << connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                       &GroupedListModel::sourceRowsAboutToBeRemoved)
            << connect(source, &QAbstractItemModel::rowsRemoved, this, &GroupedListModel::sourceRowsRemoved)
            << connect(source, &QAbstractItemModel::dataChanged, this, &GroupedListModel::sourceDataChanged)
            << connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); })
            << connect(source, &QAbstractItemModel::modelReset, this,
                       [this] {
                           // The reset was opened by the modelAboutToBeReset handler, so only the
                           // placing and the closing call belong here; rebuild would open a second
                           // one.
                           const int before = m_sourceRows.size();
                           placeAll();
                           endResetModel();
                           if (m_sourceRows.size() != before)
                               emit countChanged();
                       })
            // Nothing of the search bar's moves or re-sorts its rows; should
            // a source do it, its rows are placed anew.
            << connect(source, &QAbstractItemModel::layoutChanged, this, &GroupedListModel::rebuild)
            << connect(source, &QAbstractItemModel::rowsMoved, this, &GroupedListModel::rebuild)
            << connect(source, &QObject::destroyed, this, [this] {
                   // The connections end with the source. With m_source null, rebuild leaves an
                   // empty list, so views let go of rows that can no longer be read.
                   m_connections.clear();
                   m_source = nullptr;
                   rebuild();
                   emit sourceModelChanged();
               });
    }
    // Runs for a null source too and then empties the list.
    rebuild();
    emit sourceModelChanged();
}

QString GroupedListModel::groupRole() const
{
    return m_groupRole;
}

void GroupedListModel::setGroupRole(const QString &role)
{
    if (role == m_groupRole)
        return;
    m_groupRole = role;
    rebuild();
    emit groupRoleChanged();
}

int GroupedListModel::count() const
{
    return m_sourceRows.size();
}

int GroupedListModel::sourceRow(int row) const
{
    // A row outside the list, negative ones included, gives the -1.
    return m_sourceRows.value(row, -1);
}

int GroupedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_sourceRows.size();
}

QVariant GroupedListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    // m_source is a QPointer and turns null by itself when the source is destroyed, possibly
    // before the rows are cleared.
    if (!m_source || row < 0 || row >= m_sourceRows.size())
        return QVariant();
    return m_source->data(m_source->index(m_sourceRows.at(row), 0), role);
}

QHash<int, QByteArray> GroupedListModel::roleNames() const
{
    return m_source ? m_source->roleNames() : QAbstractListModel::roleNames();
}

void GroupedListModel::rebuild()
{
    // The old size is kept so that countChanged is sent only when the number of rows differs, and
    // only after the reset is closed.
    const int before = m_sourceRows.size();
    beginResetModel();
    placeAll();
    endResetModel();
    if (m_sourceRows.size() != before)
        emit countChanged();
}

void GroupedListModel::placeAll()
{
    // Must run between beginResetModel and endResetModel, as it replaces both vectors without
    // announcing rows.
    m_sourceRows.clear();
    m_values.clear();
    // The role number is looked up anew, since the same name can have another number in another
    // source. If none is found it stays -1, valueOf gives an empty text for each row, and the
    // source order is kept.
    m_role = -1;
    if (!m_source)
        return;
    const QByteArray name = m_groupRole.toUtf8();
    const QHash<int, QByteArray> roles = m_source->roleNames();
    for (auto role = roles.constBegin(); role != roles.constEnd(); ++role) {
        if (role.value() == name) {
            m_role = role.key();
            break;
        }
    }
    if (m_role < 0 && !m_groupRole.isEmpty())
        qCWarning(groupedListModelLogging) << "the source has no role" << m_groupRole << "to group its rows by";
    const int rows = m_source->rowCount();
    // The texts are read once per row up front, so the sort compares strings without calling the
    // source for each comparison.
    QVector<QString> values(rows);
    m_sourceRows.resize(rows);
    for (int row = 0; row < rows; ++row) {
        values[row] = valueOf(row);
        m_sourceRows[row] = row;
    }
    // Sorts row numbers, not rows: source values b, a, b, a give the map 1, 3, 0, 2. Stability
    // keeps equal values in source order.
    std::stable_sort(m_sourceRows.begin(), m_sourceRows.end(),
                     [&values](int left, int right) { return values.at(left) < values.at(right); });
    m_values.reserve(rows);
    for (int row : qAsConst(m_sourceRows))
        m_values.append(values.at(row));
}

QString GroupedListModel::valueOf(int sourceRow) const
{
    return m_role < 0 ? QString() : m_source->data(m_source->index(sourceRow, 0), m_role).toString();
}

// Worked example: the source holds a, b and gets b, a as its rows 1 and 2. The map 0, 1 first
// becomes 0, 3. The new a goes to position 1 as source row 2, the new b to position 3 as source
// row 1, which gives 0, 2, 3, 1 with the values a, a, b, b.
void GroupedListModel::sourceRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int added = last - first + 1;
    // Rows behind the insertion have moved in the source. They are renumbered before the first
    // announcement, because a view may read them as soon as it hears of new rows.
    for (int &sourceRow : m_sourceRows) {
        if (sourceRow >= first)
            sourceRow += added;
    }
    QVector<QString> values(added);
    QVector<int> arrived(added);
    for (int row = 0; row < added; ++row) {
        values[row] = valueOf(first + row);
        arrived[row] = row;
    }
    std::stable_sort(arrived.begin(), arrived.end(),
                     [&values](int left, int right) { return values.at(left) < values.at(right); });
    // Each value's new rows go together behind every row that is not
    // greater, in the order they arrived: one announcement per value.
    for (int at = 0; at < added;) {
        const QString &value = values.at(arrived.at(at));
        int end = at + 1;
        while (end < added && values.at(arrived.at(end)) == value)
            ++end;
        // The binary search needs m_values in ascending order. It searches the stored texts and
        // not the source's current ones, which may have changed since and no longer be sorted.
        const int position = static_cast<int>(std::upper_bound(m_values.cbegin(), m_values.cend(), value)
                                              - m_values.cbegin());
        beginInsertRows(QModelIndex(), position, position + end - at - 1);
        // The zeros only make room; the real source rows must be in place before endInsertRows
        // lets views read them.
        m_sourceRows.insert(position, end - at, 0);
        m_values.insert(position, end - at, value);
        for (int row = at; row < end; ++row)
            m_sourceRows[position + row - at] = first + arrived.at(row);
        endInsertRows();
        at = end;
    }
    emit countChanged();
}

// Continues the insertion example: with the map 0, 2, 3, 1, removing source rows 1 and 2 takes out
// shown row 3, then shown row 1, and leaves 0, 3. Going from the end keeps the positions still to
// be visited valid.
void GroupedListModel::sourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // The rows go while the source still holds them, a run of neighbours at
    // a time, the highest run first; the others keep their source rows.
    const auto gone = [&](int row) { return m_sourceRows.at(row) >= first && m_sourceRows.at(row) <= last; };
    bool removed = false;
    for (int end = m_sourceRows.size() - 1; end >= 0; --end) {
        if (!gone(end))
            continue;
        int start = end;
        while (start > 0 && gone(start - 1))
            --start;
        beginRemoveRows(QModelIndex(), start, end);
        m_sourceRows.erase(m_sourceRows.begin() + start, m_sourceRows.begin() + end + 1);
        m_values.erase(m_values.begin() + start, m_values.begin() + end + 1);
        endRemoveRows();
        removed = true;
        end = start;
    }
    if (removed)
        emit countChanged();
}

void GroupedListModel::sourceRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // Closes the gap once the source has dropped its rows: after source rows 1 and 2 go, the map
    // 0, 3 becomes 0, 1. No signal is needed, as the shown rows and their data stay the same.
    const int removed = last - first + 1;
    for (int &sourceRow : m_sourceRows) {
        if (sourceRow > last)
            sourceRow -= removed;
    }
}

void GroupedListModel::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                         const QVector<int> &roles)
{
    if (topLeft.parent().isValid() || topLeft.column() > 0)
        return;
    const int first = topLeft.row();
    const int last = bottomRight.row();
    QVector<int> changed;
    // Neighbours in the source may be scattered here, so the shown rows are collected first, in
    // ascending order. Rows 1, 2 and 5 are then announced as 1 to 2 and 5 to 5, which leaves out
    // the untouched rows between them.
    for (int row = 0; row < m_sourceRows.size(); ++row) {
        if (m_sourceRows.at(row) >= first && m_sourceRows.at(row) <= last)
            changed.append(row);
    }
    for (int at = 0; at < changed.size();) {
        int end = at + 1;
        while (end < changed.size() && changed.at(end) == changed.at(end - 1) + 1)
            ++end;
        emit dataChanged(index(changed.at(at)), index(changed.at(end - 1)), roles);
        at = end;
    }
}
