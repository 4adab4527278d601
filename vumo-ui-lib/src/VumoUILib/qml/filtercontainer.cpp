/*
 * Combines several child filters into one, so that QML can nest them like a logical expression.
 * Appended children are kept as plain pointers, and a change in one is passed on as a change of
 * the container. The proxy model reaches the children either when the container completes or on
 * appending, whichever comes later. The two subclasses then judge a source row by asking their
 * children in list order and stop at the first one that settles the answer.
 */
#include "filtercontainer.h"

namespace qqsfpm {

QQmlListProperty<Filter> FilterContainer::filters()
{
    return QQmlListProperty<Filter>(this, &m_filters, &FilterContainer::appendFilter, &FilterContainer::filterCount,
                                    &FilterContainer::filterAt, &FilterContainer::clearFilters);
}

void FilterContainer::proxyModelCompleted()
{
    // The proxy model is set before the call, since a child's completion may need it. A nested
    // container does the same for its own children.
    for (Filter *filter : qAsConst(m_filters)) {
        filter->m_proxyModel = proxyModel();
        filter->proxyModelCompleted();
    }
}

const QList<Filter *> &FilterContainer::childFilters() const
{
    return m_filters;
}

void FilterContainer::appendFilter(QQmlListProperty<Filter> *list, Filter *filter)
{
    if (!filter)
        return;
    auto *that = static_cast<FilterContainer *>(list->object);
    that->m_filters.append(filter);
    connect(filter, &Filter::invalidate, that, &FilterContainer::filterChanged);
    // A child destroyed before its container is never asked again.
    connect(filter, &QObject::destroyed, that, [that, filter] {
        // At this point only the QObject part of the child is left, so the pointer is compared,
        // not used. After clearFilters nothing is removed and no change is reported.
        if (that->m_filters.removeAll(filter) > 0)
            that->filterChanged();
    });
    // Appended after the container joined a proxy model: completion will not
    // come again, so the child takes the container's proxy model now.
    if (that->proxyModel())
        filter->attachProxyModel(that->proxyModel());
    that->filterChanged();
}

int FilterContainer::filterCount(QQmlListProperty<Filter> *list)
{
    return static_cast<FilterContainer *>(list->object)->m_filters.count();
}

Filter *FilterContainer::filterAt(QQmlListProperty<Filter> *list, int index)
{
    return static_cast<FilterContainer *>(list->object)->m_filters.value(index);
}

void FilterContainer::clearFilters(QQmlListProperty<Filter> *list)
{
    auto *that = static_cast<FilterContainer *>(list->object);
    that->m_filters.clear();
    that->filterChanged();
}

bool AnyOfFilter::filterRow(const QModelIndex &sourceIndex) const
{
    // A disabled child is skipped, so it can't accept a row. An inverted child whose filterRow
    // gives false accepts it: false differs from true.
    for (const Filter *filter : childFilters()) {
        if (filter->enabled() && filter->filterRow(sourceIndex) != filter->inverted())
            return true;
    }
    return false;
}

bool AllOfFilter::filterRow(const QModelIndex &sourceIndex) const
{
    // Equality means rejection: an inverted child whose filterRow gives true turns the row down.
    for (const Filter *filter : childFilters()) {
        if (filter->enabled() && filter->filterRow(sourceIndex) == filter->inverted())
            return false;
    }
    return true;
}

} // namespace qqsfpm
