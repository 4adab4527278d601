#pragma once

#include <QList>
#include <QMetaObject>
#include <QQmlListProperty>
#include <QQmlParserStatus>
#include <QRegExp>
#include <QSortFilterProxyModel>
#include <QVariant>

namespace qqsfpm {

class Filter;
class Sorter;

// A sorting and filtering proxy over any item model, made to be declared in
// QML (module "SortFilterProxyModel" 1.0). Roles are addressed by name; rows
// pass an optional exact filter value, the base class's filter pattern and
// every filter of `filters`; they are ordered by the sort role, then by the
// sorters of `sorters`, then by their source order.
class QQmlSortFilterProxyModel : public QSortFilterProxyModel, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString filterRoleName READ filterRoleName WRITE setFilterRoleName NOTIFY filterRoleNameChanged)
    Q_PROPERTY(QString filterPattern READ filterPattern WRITE setFilterPattern NOTIFY filterPatternChanged)
    Q_PROPERTY(PatternSyntax filterPatternSyntax READ filterPatternSyntax WRITE setFilterPatternSyntax
                   NOTIFY filterPatternSyntaxChanged)
    Q_PROPERTY(QVariant filterValue READ filterValue WRITE setFilterValue NOTIFY filterValueChanged)
    Q_PROPERTY(QString sortRoleName READ sortRoleName WRITE setSortRoleName NOTIFY sortRoleNameChanged)
    Q_PROPERTY(bool ascendingSortOrder READ ascendingSortOrder WRITE setAscendingSortOrder
                   NOTIFY ascendingSortOrderChanged)
    Q_PROPERTY(QQmlListProperty<qqsfpm::Filter> filters READ filters CONSTANT)
    Q_PROPERTY(QQmlListProperty<qqsfpm::Sorter> sorters READ sorters CONSTANT)

public:
    // The values of QRegExp::PatternSyntax.
    enum PatternSyntax {
        RegExp = QRegExp::RegExp,
        Wildcard = QRegExp::Wildcard,
        FixedString = QRegExp::FixedString,
        RegExp2 = QRegExp::RegExp2,
        WildcardUnix = QRegExp::WildcardUnix,
        W3CXmlSchema11 = QRegExp::W3CXmlSchema11
    };
    Q_ENUM(PatternSyntax)

    explicit QQmlSortFilterProxyModel(QObject *parent = nullptr);
    ~QQmlSortFilterProxyModel() override;

    int count() const;

    const QString &filterRoleName() const;
    void setFilterRoleName(const QString &filterRoleName);

    QString filterPattern() const;
    void setFilterPattern(const QString &filterPattern);

    PatternSyntax filterPatternSyntax() const;
    void setFilterPatternSyntax(PatternSyntax patternSyntax);

    const QVariant &filterValue() const;
    void setFilterValue(const QVariant &filterValue);

    const QString &sortRoleName() const;
    void setSortRoleName(const QString &sortRoleName);

    bool ascendingSortOrder() const;
    void setAscendingSortOrder(bool ascendingSortOrder);

    QQmlListProperty<Filter> filters();
    QQmlListProperty<Sorter> sorters();

    void classBegin() override;
    void componentComplete() override;

    // For the filters and sorters: a role name the source model does not
    // know reads the display role.
    QVariant sourceData(const QModelIndex &sourceIndex, const QString &roleName) const;
    QVariant sourceData(const QModelIndex &sourceIndex, int role) const;
    // Role name -> the source data of the index, for every role of this model.
    QVariantMap modelDataMap(const QModelIndex &sourceIndex) const;

    Q_INVOKABLE int roleForName(const QString &roleName) const;

    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE QVariant get(int row, const QString &roleName) const;

    Q_INVOKABLE QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    Q_INVOKABLE int mapToSource(int proxyRow) const;
    Q_INVOKABLE QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    Q_INVOKABLE int mapFromSource(int sourceRow) const;

signals:
    void countChanged();
    void filterRoleNameChanged();
    void filterPatternSyntaxChanged();
    void filterPatternChanged();
    void filterValueChanged();
    void sortRoleNameChanged();
    void ascendingSortOrderChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const override;

protected slots:
    // Called by name at the end of every reset of the model.
    void resetInternalData();

private slots:
    void invalidateFilter();
    void invalidate();
    void updateFilterRole();
    void updateSortRole();
    void updateRoles();
    void initRoles();

private:
    static void appendFilter(QQmlListProperty<Filter> *list, Filter *filter);
    static int filterCount(QQmlListProperty<Filter> *list);
    static Filter *filterAt(QQmlListProperty<Filter> *list, int index);
    static void clearFilters(QQmlListProperty<Filter> *list);

    static void appendSorter(QQmlListProperty<Sorter> *list, Sorter *sorter);
    static int sorterCount(QQmlListProperty<Sorter> *list);
    static Sorter *sorterAt(QQmlListProperty<Sorter> *list, int index);
    static void clearSorters(QQmlListProperty<Sorter> *list);

    QString m_filterRoleName;
    QVariant m_filterValue;
    QString m_sortRoleName;
    bool m_ascendingSortOrder = true;
    QList<Filter *> m_filters;
    QList<Sorter *> m_sorters;
    bool m_completed = false;
    // Waiting for the first rows of a source model that has no roles yet.
    QMetaObject::Connection m_sourceRowsInserted;
    QMetaObject::Connection m_rowsAboutToBeInserted;
};

} // namespace qqsfpm
