#pragma once

#include "qqmlsortfilterproxymodel.h"

#include <QModelIndex>
#include <QObject>
#include <QQmlScriptString>
#include <QString>

class QQmlContext;
class QQmlExpression;

namespace qqsfpm {

// Orders rows that the proxy model's sort role does not tell apart (QML type
// "Sorter", not creatable). The first enabled sorter that tells two rows
// apart decides; rows no sorter tells apart keep their source order.
class Sorter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool ascendingOrder READ ascendingOrder WRITE setAscendingOrder NOTIFY ascendingOrderChanged)

public:
    explicit Sorter(QObject *parent = nullptr);
    ~Sorter() override = 0;

    // Negative when left comes first, positive when right does, 0 when the
    // sorter cannot tell them apart.
    virtual int compare(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const;
    virtual bool lessThan(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const;
    // Called once when the proxy model completes.
    virtual void proxyModelCompleted();

    bool enabled() const;
    void setEnabled(bool enabled);

    bool ascendingOrder() const;
    void setAscendingOrder(bool ascendingOrder);

    // `compare` in the sorter's direction; what the proxy model asks.
    int compareRows(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const;

    QQmlSortFilterProxyModel *proxyModel() const;

signals:
    void enabledChanged();
    void ascendingOrderChanged();
    void invalidate();

protected:
    // Asks for a new sorting while the sorter is enabled.
    void sorterChanged();

private:
    friend class QQmlSortFilterProxyModel;

    bool m_enabled = true;
    bool m_ascendingOrder = true;
    QQmlSortFilterProxyModel *m_proxyModel = nullptr;
};

// Orders rows by the value of one role.
class RoleSorter : public Sorter
{
    Q_OBJECT
    Q_PROPERTY(QString roleName READ roleName WRITE setRoleName NOTIFY roleNameChanged)

public:
    using Sorter::Sorter;
    ~RoleSorter() override;

    int compare(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const override;

    const QString &roleName() const;
    void setRoleName(const QString &roleName);

signals:
    void roleNameChanged();

private:
    QString m_roleName;
};

// Orders rows by a QML predicate that says whether the row in "modelLeft"
// comes before the row in "modelRight" (each a map of role names and
// "index").
class ExpressionSorter : public Sorter
{
    Q_OBJECT
    Q_PROPERTY(QQmlScriptString expression READ expression WRITE setExpression NOTIFY expressionChanged)

public:
    using Sorter::Sorter;
    ~ExpressionSorter() override;

    int compare(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const override;
    void proxyModelCompleted() override;

    const QQmlScriptString &expression() const;
    void setExpression(const QQmlScriptString &expression);

signals:
    void expressionChanged();

private:
    void updateContext();
    void updateExpression();

    QQmlScriptString m_scriptString;
    // Evaluated with empty rows only to learn when the values the script
    // reads outside the rows change; each comparison uses a fresh expression.
    QQmlExpression *m_expression = nullptr;
    QQmlContext *m_context = nullptr;
};

// The expression's value as a bool; an error or a value that is not a bool
// gives false, with a warning.
bool evaluateBoolExpression(QQmlExpression &expression);

} // namespace qqsfpm
