#pragma once

// The search hits that match the typed text and pass the tag filter. Until a
// pattern is set the filter matches nothing, so an empty search shows no row.

#include <QSortFilterProxyModel>
#include <QStringList>

class FilteredSearchListModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QStringList excludedTags READ excludedTags NOTIFY excludedTagsChanged)
    Q_PROPERTY(QStringList allowedTags READ allowedTags NOTIFY allowedTagsChanged)

public:
    explicit FilteredSearchListModel(QObject *parent = nullptr);
    FilteredSearchListModel(QAbstractItemModel *sourceModel, QObject *parent);

    int count() const;
    QStringList allowedTags() const;
    QStringList excludedTags() const;

    // Each replaces both lists: the given one is set, the other emptied.
    void setAllowedTags(const QStringList &allowed);
    void setExcludedTags(const QStringList &excluded);
    int allowedTagCount(const QModelIndex &index) const;

    Q_INVOKABLE void addAllowedTag(const QString &tag);
    Q_INVOKABLE void removeAllowedTag(const QString &tag);
    Q_INVOKABLE void addExcludedTag(const QString &tag);
    Q_INVOKABLE void removeExcludedTag(const QString &tag);
    Q_INVOKABLE void removeLastExcludedTag();
    Q_INVOKABLE void removeLastAllowedTag();

signals:
    void tagFilterChanged();
    void excludedTagsChanged(QStringList excluded);
    void allowedTagsChanged(QStringList allowed);
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QStringList m_allowedTags;
    QStringList m_excludedTags;
};
