/*
 * Filters and sorts a source model by role names, for declaration in QML. The setters of role
 * names store the name and resolve it to a role number; updateRoles repeats this after a reset or
 * a change of source. Filters and sorters in the two lists report changes through their invalidate
 * signals, which have no effect until componentComplete sets m_completed. Until then rows pass
 * unfiltered and in source order. Afterwards the base class calls filterAcceptsRow and lessThan
 * with source indexes, and these consult the value, the pattern, the filters, the sort role and
 * the sorters.
 */
#include "qqmlsortfilterproxymodel.h"

#include "filter.h"
#include "sorter.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace qqsfpm {

QQmlSortFilterProxyModel::QQmlSortFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // Role numbers belong to a particular source, so the stored names are resolved again whenever
    // the source is replaced or the model is reset.
    connect(this, &QAbstractProxyModel::sourceModelChanged, this, &QQmlSortFilterProxyModel::updateRoles);
    connect(this, &QAbstractItemModel::modelReset, this, &QQmlSortFilterProxyModel::updateRoles);
    connect(this, &QAbstractItemModel::rowsInserted, this, &QQmlSortFilterProxyModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &QQmlSortFilterProxyModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &QQmlSortFilterProxyModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &QQmlSortFilterProxyModel::countChanged);
    // Lets source changes be filtered and sorted as they come. Sorting also needs a sort column,
    // which componentComplete supplies with sort(0).
    setDynamicSortFilter(true);
}

QQmlSortFilterProxyModel::~QQmlSortFilterProxyModel() = default;

int QQmlSortFilterProxyModel::count() const
{
    return rowCount();
}

const QString &QQmlSortFilterProxyModel::filterRoleName() const
{
    return m_filterRoleName;
}

void QQmlSortFilterProxyModel::setFilterRoleName(const QString &filterRoleName)
{
    if (m_filterRoleName == filterRoleName)
        return;
    // The name is kept even when no role matches it yet, so that updateRoles can resolve it once
    // the source has roles.
    m_filterRoleName = filterRoleName;
    updateFilterRole();
    emit filterRoleNameChanged();
}

QString QQmlSortFilterProxyModel::filterPattern() const
{
    return filterRegExp().pattern();
}

void QQmlSortFilterProxyModel::setFilterPattern(const QString &filterPattern)
{
    // Works on a copy of the current expression, so that changing the pattern keeps its syntax and
    // case sensitivity.
    QRegExp regExp = filterRegExp();
    if (regExp.pattern() == filterPattern)
        return;
    regExp.setPattern(filterPattern);
    setFilterRegExp(regExp);
    emit filterPatternChanged();
}

QQmlSortFilterProxyModel::PatternSyntax QQmlSortFilterProxyModel::filterPatternSyntax() const
{
    return static_cast<PatternSyntax>(filterRegExp().patternSyntax());
}

void QQmlSortFilterProxyModel::setFilterPatternSyntax(PatternSyntax patternSyntax)
{
    QRegExp regExp = filterRegExp();
    // The cast holds because each enumerator of PatternSyntax is defined by its QRegExp
    // counterpart.
    const auto syntax = static_cast<QRegExp::PatternSyntax>(patternSyntax);
    if (regExp.patternSyntax() == syntax)
        return;
    regExp.setPatternSyntax(syntax);
    setFilterRegExp(regExp);
    emit filterPatternSyntaxChanged();
}

const QVariant &QQmlSortFilterProxyModel::filterValue() const
{
    return m_filterValue;
}

void QQmlSortFilterProxyModel::setFilterValue(const QVariant &filterValue)
{
    // Validity is compared as well, because an invalid value means no filtering by value, while a
    // valid one filters even if the two compare equal.
    if (m_filterValue == filterValue && m_filterValue.isValid() == filterValue.isValid())
        return;
    m_filterValue = filterValue;
    invalidateFilter();
    emit filterValueChanged();
}

const QString &QQmlSortFilterProxyModel::sortRoleName() const
{
    return m_sortRoleName;
}

void QQmlSortFilterProxyModel::setSortRoleName(const QString &sortRoleName)
{
    if (m_sortRoleName == sortRoleName)
        return;
    m_sortRoleName = sortRoleName;
    updateSortRole();
    emit sortRoleNameChanged();
}

bool QQmlSortFilterProxyModel::ascendingSortOrder() const
{
    return m_ascendingSortOrder;
}

void QQmlSortFilterProxyModel::setAscendingSortOrder(bool ascendingSortOrder)
{
    if (m_ascendingSortOrder == ascendingSortOrder)
        return;
    m_ascendingSortOrder = ascendingSortOrder;
    emit ascendingSortOrderChanged();
    // The base class stays sorted by sort(0), in ascending order; the direction is applied in
    // lessThan. Hence it turns only the sort role's order, not that of the sorters or of the
    // source rows.
    invalidate();
}

QQmlListProperty<Filter> QQmlSortFilterProxyModel::filters()
{
    // The callbacks are static and find the model again through the object pointer given here, so
    // it must be this model.
    return QQmlListProperty<Filter>(this, &m_filters, &QQmlSortFilterProxyModel::appendFilter,
                                    &QQmlSortFilterProxyModel::filterCount, &QQmlSortFilterProxyModel::filterAt,
                                    &QQmlSortFilterProxyModel::clearFilters);
}

QQmlListProperty<Sorter> QQmlSortFilterProxyModel::sorters()
{
    return QQmlListProperty<Sorter>(this, &m_sorters, &QQmlSortFilterProxyModel::appendSorter,
                                    &QQmlSortFilterProxyModel::sorterCount, &QQmlSortFilterProxyModel::sorterAt,
                                    &QQmlSortFilterProxyModel::clearSorters);
}

void QQmlSortFilterProxyModel::classBegin()
{
}

void QQmlSortFilterProxyModel::componentComplete()
{
    // Must be set before the steps below: while it is false, filterAcceptsRow passes every row and
    // lessThan ignores roles and sorters. Code that creates the model without the QML engine has
    // to call componentComplete itself to get any filtering.
    m_completed = true;
    for (Filter *filter : qAsConst(m_filters))
        filter->proxyModelCompleted();
    // Filters and sorters finish their own set-up first, so that the pass below already uses them.
    for (Sorter *sorter : qAsConst(m_sorters))
        sorter->proxyModelCompleted();
    QSortFilterProxyModel::invalidate();
    // Column 0 makes the base class sort at all; without a sort column, lessThan would not be
    // asked.
    sort(0);
}

QVariant QQmlSortFilterProxyModel::sourceData(const QModelIndex &sourceIndex, const QString &roleName) const
{
    if (!sourceModel())
        return QVariant();
    const QByteArray name = roleName.toUtf8();
    const QHash<int, QByteArray> roles = sourceModel()->roleNames();
    // 0 is Qt::DisplayRole, which stays in force when no name matches. The hash is keyed by role
    // number, so a name has to be searched for among the values.
    int role = 0;
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        if (it.value() == name) {
            role = it.key();
            break;
        }
    }
    return sourceModel()->data(sourceIndex, role);
}

QVariant QQmlSortFilterProxyModel::sourceData(const QModelIndex &sourceIndex, int role) const
{
    if (!sourceModel())
        return QVariant();
    return sourceModel()->data(sourceIndex, role);
}

QVariantMap QQmlSortFilterProxyModel::modelDataMap(const QModelIndex &sourceIndex) const
{
    QVariantMap map;
    // The names come from this model but the values from the source, because the index is a source
    // index and data() expects a proxy index.
    const QHash<int, QByteArray> roles = roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        map.insert(QString::fromUtf8(it.value()), sourceData(sourceIndex, it.key()));
    return map;
}

int QQmlSortFilterProxyModel::roleForName(const QString &roleName) const
{
    const QByteArray name = roleName.toUtf8();
    const QHash<int, QByteArray> roles = roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return -1;
}

QVariantMap QQmlSortFilterProxyModel::get(int row) const
{
    QVariantMap map;
    // A row out of range gives an invalid index. The map still gets a key for every role, with
    // whatever data() returns for that index.
    const QModelIndex modelIndex = index(row, 0);
    const QHash<int, QByteArray> roles = roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        map.insert(QString::fromUtf8(it.value()), data(modelIndex, it.key()));
    return map;
}

QVariant QQmlSortFilterProxyModel::get(int row, const QString &roleName) const
{
    const int role = roleForName(roleName);
    // No role bears the name: no value. Not every model survives being asked
    // for role -1 (a QML list model reads outside its role table).
    if (role < 0)
        return QVariant();
    return data(index(row, 0), role);
}

QModelIndex QQmlSortFilterProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    return QSortFilterProxyModel::mapToSource(proxyIndex);
}

int QQmlSortFilterProxyModel::mapToSource(int proxyRow) const
{
    // Counts top-level proxy rows. If the filters leave only source rows 2 and 5, proxy row 1
    // gives 5 and proxy row 2 gives -1.
    const QModelIndex sourceIndex = mapToSource(index(proxyRow, 0));
    return sourceIndex.isValid() ? sourceIndex.row() : -1;
}

QModelIndex QQmlSortFilterProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    return QSortFilterProxyModel::mapFromSource(sourceIndex);
}

int QQmlSortFilterProxyModel::mapFromSource(int sourceRow) const
{
    if (!sourceModel())
        return -1;
    // A source row that is filtered out has no proxy index, so it gives -1 just like a row out of
    // range.
    const QModelIndex proxyIndex = mapFromSource(sourceModel()->index(sourceRow, 0));
    return proxyIndex.isValid() ? proxyIndex.row() : -1;
}

bool QQmlSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_completed)
        return true;
    const QModelIndex sourceIndex = sourceModel()->index(sourceRow, 0, sourceParent);
    // The value is read from column 0 in the filter role. With a filter value of 3, a row holding
    // 4 is rejected here, before the pattern and the filters are asked.
    if (m_filterValue.isValid() && m_filterValue != sourceModel()->data(sourceIndex, filterRole()))
        return false;
    if (!QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent))
        return false;
    // All filters must accept the row; the first refusal ends the search. An empty list accepts
    // every row.
    for (const Filter *filter : m_filters) {
        if (!filter->filterAcceptsRow(sourceIndex))
            return false;
    }
    return true;
}

bool QQmlSortFilterProxyModel::lessThan(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const
{
    if (m_completed) {
        if (!m_sortRoleName.isEmpty()) {
            // Each direction is tested to tell a tie from "greater". In descending order, values 3
            // and 7 return false from the first test, while 7 and 3 return true from the second,
            // so 7 comes first. A tie falls through to the sorters.
            if (QSortFilterProxyModel::lessThan(sourceLeft, sourceRight))
                return m_ascendingSortOrder;
            if (QSortFilterProxyModel::lessThan(sourceRight, sourceLeft))
                return !m_ascendingSortOrder;
        }
        for (const Sorter *sorter : m_sorters) {
            if (!sorter->enabled())
                continue;
            const int comparison = sorter->compareRows(sourceLeft, sourceRight);
            // compareRows has already applied the sorter's own direction, so ascendingSortOrder
            // plays no part here.
            if (comparison != 0)
                return comparison < 0;
        }
    }
    // The source row settles remaining ties, so equal rows keep a fixed order however the sorting
    // proceeds.
    return sourceLeft.row() < sourceRight.row();
}

void QQmlSortFilterProxyModel::resetInternalData()
{
    QSortFilterProxyModel::resetInternalData();
    // Ends any wait left from an earlier reset or another source, so that connections don't pile
    // up. A handle that was never connected is simply ignored.
    disconnect(m_sourceRowsInserted);
    disconnect(m_rowsAboutToBeInserted);
    if (sourceModel() && roleNames().isEmpty()) {
        // A list model has no roles until its first rows arrive. The role
        // names are read again before this model announces those rows; the
        // filter and sort roles are resolved once the source's insertion is
        // over: filtering or sorting again in the middle of this model's own
        // insertion corrupts the base class's mapping.
        m_sourceRowsInserted = connect(sourceModel(), &QAbstractItemModel::rowsInserted, this,
                                       &QQmlSortFilterProxyModel::initRoles);
        m_rowsAboutToBeInserted = connect(this, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                          [this] { QSortFilterProxyModel::resetInternalData(); });
    }
}

void QQmlSortFilterProxyModel::invalidateFilter()
{
    // Hides the base class's function of the same name in order to drop requests made before
    // completion; componentComplete makes up for them with one full pass.
    if (m_completed)
        QSortFilterProxyModel::invalidateFilter();
}

void QQmlSortFilterProxyModel::invalidate()
{
    if (m_completed)
        QSortFilterProxyModel::invalidate();
}

void QQmlSortFilterProxyModel::updateFilterRole()
{
    // Looks the name up in reverse, from name to number. If it is unknown, the previous filter
    // role stays in force until the next attempt.
    const QList<int> roles = roleNames().keys(m_filterRoleName.toUtf8());
    if (!roles.isEmpty())
        setFilterRole(roles.first());
}

void QQmlSortFilterProxyModel::updateSortRole()
{
    const QList<int> roles = roleNames().keys(m_sortRoleName.toUtf8());
    if (!roles.isEmpty()) {
        setSortRole(roles.first());
        // setSortRole does nothing when the number stays the same. Going from no name to the name
        // of the display role keeps role 0, yet lessThan now has to use it, so the sorting is
        // forced.
        if (m_completed)
            QSortFilterProxyModel::invalidate();
    }
}

void QQmlSortFilterProxyModel::updateRoles()
{
    updateFilterRole();
    updateSortRole();
}

void QQmlSortFilterProxyModel::initRoles()
{
    // Disconnected first, so that this runs once per wait. If the role names are still empty,
    // resetInternalData sets up both connections again.
    disconnect(m_sourceRowsInserted);
    disconnect(m_rowsAboutToBeInserted);
    resetInternalData();
    updateRoles();
}

void QQmlSortFilterProxyModel::appendFilter(QQmlListProperty<Filter> *list, Filter *filter)
{
    if (!filter)
        return;
    auto *that = static_cast<QQmlSortFilterProxyModel *>(list->object);
    that->m_filters.append(filter);
    connect(filter, &Filter::invalidate, that, &QQmlSortFilterProxyModel::invalidateFilter);
    // A filter destroyed before the model is never asked again.
    connect(filter, &QObject::destroyed, that, [that, filter] {
        // Finds nothing if the list was cleared in the meantime, which avoids a needless filtering
        // pass.
        if (that->m_filters.removeAll(filter) > 0)
            that->invalidateFilter();
    });
    filter->attachProxyModel(that);
    that->invalidateFilter();
}

int QQmlSortFilterProxyModel::filterCount(QQmlListProperty<Filter> *list)
{
    return static_cast<QQmlSortFilterProxyModel *>(list->object)->m_filters.count();
}

Filter *QQmlSortFilterProxyModel::filterAt(QQmlListProperty<Filter> *list, int index)
{
    return static_cast<QQmlSortFilterProxyModel *>(list->object)->m_filters.value(index);
}

void QQmlSortFilterProxyModel::clearFilters(QQmlListProperty<Filter> *list)
{
    auto *that = static_cast<QQmlSortFilterProxyModel *>(list->object);
    // Empties the list only; the filter objects are not deleted here.
    that->m_filters.clear();
    that->invalidateFilter();
}

void QQmlSortFilterProxyModel::appendSorter(QQmlListProperty<Sorter> *list, Sorter *sorter)
{
    if (!sorter)
        return;
    auto *that = static_cast<QQmlSortFilterProxyModel *>(list->object);
    that->m_sorters.append(sorter);
    // A changed sorter affects the order of rows, so it is tied to the full invalidation and not
    // to invalidateFilter.
    connect(sorter, &Sorter::invalidate, that, &QQmlSortFilterProxyModel::invalidate);
    // A sorter destroyed before the model is never asked again.
    connect(sorter, &QObject::destroyed, that, [that, sorter] {
        if (that->m_sorters.removeAll(sorter) > 0)
            that->invalidate();
    });
    sorter->m_proxyModel = that;
    that->invalidate();
}

int QQmlSortFilterProxyModel::sorterCount(QQmlListProperty<Sorter> *list)
{
    return static_cast<QQmlSortFilterProxyModel *>(list->object)->m_sorters.count();
}

Sorter *QQmlSortFilterProxyModel::sorterAt(QQmlListProperty<Sorter> *list, int index)
{
    // An index out of range gives a null pointer, as QList::value returns a default value.
    return static_cast<QQmlSortFilterProxyModel *>(list->object)->m_sorters.value(index);
}

void QQmlSortFilterProxyModel::clearSorters(QQmlListProperty<Sorter> *list)
{
    auto *that = static_cast<QQmlSortFilterProxyModel *>(list->object);
    that->m_sorters.clear();
    // Without sorters, rows fall back to the sort role and then to their source order.
    that->invalidate();
}

namespace {

void registerQQmlSortFilterProxyModelTypes()
{
    qmlRegisterType<QQmlSortFilterProxyModel>("SortFilterProxyModel", 1, 0, "SortFilterProxyModel");
}

// Registered while the Qt application object is constructed, in every
// process that loads the library.
Q_COREAPP_STARTUP_FUNCTION(registerQQmlSortFilterProxyModelTypes)

} // namespace

} // namespace qqsfpm
