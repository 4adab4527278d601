#pragma once

#include "qqmlsortfilterproxymodel.h"

#include <QModelIndex>
#include <QObject>
#include <QRegExp>
#include <QString>
#include <QVariant>

namespace qqsfpm {

// A test that every source row of the proxy model must pass (QML type
// "Filter", not creatable). A disabled filter accepts every row; an inverted
// one accepts the rows its test refuses.
class Filter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool inverted READ inverted WRITE setInverted NOTIFY invertedChanged)

public:
    explicit Filter(QObject *parent = nullptr);
    ~Filter() override;

    // The filter's own test, before enabled and inverted apply.
    virtual bool filterRow(const QModelIndex &sourceIndex) const = 0;
    // Called once when the proxy model completes.
    virtual void proxyModelCompleted();

    bool enabled() const;
    void setEnabled(bool enabled);

    bool inverted() const;
    void setInverted(bool inverted);

    // The verdict the proxy model uses.
    bool filterAcceptsRow(const QModelIndex &sourceIndex) const;

    QQmlSortFilterProxyModel *proxyModel() const;

signals:
    void enabledChanged();
    void invertedChanged();
    void invalidate();

protected:
    // Asks for a new filtering while the filter is enabled.
    void filterChanged();

private:
    friend class QQmlSortFilterProxyModel;
    friend class FilterContainer;

    // Gives this filter, and every filter a container holds under it, the
    // proxy model: none of them is ever asked without one.
    void attachProxyModel(QQmlSortFilterProxyModel *proxyModel);

    bool m_enabled = true;
    bool m_inverted = false;
    QQmlSortFilterProxyModel *m_proxyModel = nullptr;
};

// A filter that reads one role of the row, by name.
class RoleFilter : public Filter
{
    Q_OBJECT
    Q_PROPERTY(QString roleName READ roleName WRITE setRoleName NOTIFY roleNameChanged)

public:
    using Filter::Filter;

    const QString &roleName() const;
    void setRoleName(const QString &roleName);

signals:
    void roleNameChanged();

protected:
    QVariant sourceData(const QModelIndex &sourceIndex) const;

private:
    QString m_roleName;
};

// Passes the rows whose role equals the value; without a value, every row.
class ValueFilter : public RoleFilter
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)

public:
    using RoleFilter::RoleFilter;

    bool filterRow(const QModelIndex &sourceIndex) const override;

    const QVariant &value() const;
    void setValue(const QVariant &value);

signals:
    void valueChanged();

private:
    QVariant m_value;
};

// Passes the rows between a minimum and a maximum source row; negative
// bounds count from the end (-1 is the last row).
class IndexFilter : public Filter
{
    Q_OBJECT
    Q_PROPERTY(QVariant minimumIndex READ minimumIndex WRITE setMinimumIndex NOTIFY minimumIndexChanged)
    Q_PROPERTY(QVariant maximumIndex READ maximumIndex WRITE setMaximumIndex NOTIFY maximumIndexChanged)

public:
    using Filter::Filter;

    bool filterRow(const QModelIndex &sourceIndex) const override;

    const QVariant &minimumIndex() const;
    void setMinimumIndex(const QVariant &minimumIndex);

    const QVariant &maximumIndex() const;
    void setMaximumIndex(const QVariant &maximumIndex);

signals:
    void minimumIndexChanged();
    void maximumIndexChanged();

private:
    QVariant m_minimumIndex;
    QVariant m_maximumIndex;
};

// Passes the rows whose role text contains a match of the pattern.
class RegExpFilter : public RoleFilter
{
    Q_OBJECT
    Q_PROPERTY(QString pattern READ pattern WRITE setPattern NOTIFY patternChanged)
    Q_PROPERTY(qqsfpm::QQmlSortFilterProxyModel::PatternSyntax syntax READ syntax WRITE setSyntax
                   NOTIFY syntaxChanged)
    Q_PROPERTY(Qt::CaseSensitivity caseSensitivity READ caseSensitivity WRITE setCaseSensitivity
                   NOTIFY caseSensitivityChanged)

public:
    explicit RegExpFilter(QObject *parent = nullptr);

    bool filterRow(const QModelIndex &sourceIndex) const override;

    const QString &pattern() const;
    void setPattern(const QString &pattern);

    QQmlSortFilterProxyModel::PatternSyntax syntax() const;
    void setSyntax(QQmlSortFilterProxyModel::PatternSyntax syntax);

    Qt::CaseSensitivity caseSensitivity() const;
    void setCaseSensitivity(Qt::CaseSensitivity caseSensitivity);

signals:
    void patternChanged();
    void syntaxChanged();
    void caseSensitivityChanged();

private:
    QRegExp m_regExp;
    Qt::CaseSensitivity m_caseSensitivity;
    QQmlSortFilterProxyModel::PatternSyntax m_syntax;
    QString m_pattern;
};

// Passes the rows whose role lies between a minimum and a maximum value.
class RangeFilter : public RoleFilter
{
    Q_OBJECT
    Q_PROPERTY(QVariant minimumValue READ minimumValue WRITE setMinimumValue NOTIFY minimumValueChanged)
    Q_PROPERTY(bool minimumInclusive READ minimumInclusive WRITE setMinimumInclusive NOTIFY minimumInclusiveChanged)
    Q_PROPERTY(QVariant maximumValue READ maximumValue WRITE setMaximumValue NOTIFY maximumValueChanged)
    Q_PROPERTY(bool maximumInclusive READ maximumInclusive WRITE setMaximumInclusive NOTIFY maximumInclusiveChanged)

public:
    using RoleFilter::RoleFilter;

    bool filterRow(const QModelIndex &sourceIndex) const override;

    const QVariant &minimumValue() const;
    void setMinimumValue(const QVariant &minimumValue);
    bool minimumInclusive() const;
    void setMinimumInclusive(bool minimumInclusive);

    const QVariant &maximumValue() const;
    void setMaximumValue(const QVariant &maximumValue);
    bool maximumInclusive() const;
    void setMaximumInclusive(bool maximumInclusive);

signals:
    void minimumValueChanged();
    void minimumInclusiveChanged();
    void maximumValueChanged();
    void maximumInclusiveChanged();

private:
    QVariant m_minimumValue;
    bool m_minimumInclusive = true;
    QVariant m_maximumValue;
    bool m_maximumInclusive = true;
};

} // namespace qqsfpm
