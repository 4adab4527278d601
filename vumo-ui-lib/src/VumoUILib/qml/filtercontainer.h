#pragma once

#include "filter.h"

#include <QList>
#include <QQmlListProperty>

namespace qqsfpm {

// A filter made of the filters declared inside it.
class FilterContainer : public Filter
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<qqsfpm::Filter> filters READ filters CONSTANT)
    Q_CLASSINFO("DefaultProperty", "filters")

public:
    using Filter::Filter;

    QQmlListProperty<Filter> filters();
    // Passes the completion on to the children, with the proxy model.
    void proxyModelCompleted() override;

protected:
    const QList<Filter *> &childFilters() const;

private:
    friend class Filter;

    static void appendFilter(QQmlListProperty<Filter> *list, Filter *filter);
    static int filterCount(QQmlListProperty<Filter> *list);
    static Filter *filterAt(QQmlListProperty<Filter> *list, int index);
    static void clearFilters(QQmlListProperty<Filter> *list);

    QList<Filter *> m_filters;
};

// QML type "AnyOf": passes the rows that one of its enabled children accepts;
// none without enabled children.
class AnyOfFilter : public FilterContainer
{
    Q_OBJECT

public:
    using FilterContainer::FilterContainer;

    bool filterRow(const QModelIndex &sourceIndex) const override;
};

// QML type "AllOf": passes the rows that every enabled child accepts; all
// without enabled children.
class AllOfFilter : public FilterContainer
{
    Q_OBJECT

public:
    using FilterContainer::FilterContainer;

    bool filterRow(const QModelIndex &sourceIndex) const override;
};

} // namespace qqsfpm
