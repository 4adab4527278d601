/*
 * Breaks ties between rows for the proxy model, by a role's value or by a QML script. The proxy
 * model calls compareRows, which asks the virtual compare and applies the direction; setters
 * report changes through invalidate, so that the model sorts again. The script variant keeps two
 * kinds of expression apart: a lasting one on placeholder rows, which only watches outside values,
 * and a short-lived one for each comparison. The lasting one exists only after the proxy model
 * completes.
 */
#include "sorter.h"

#include "scriptevaluation.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

namespace qqsfpm {

namespace {

const QString modelLeft = QStringLiteral("modelLeft");
const QString modelRight = QStringLiteral("modelRight");

QVariantMap rowMap(const QQmlSortFilterProxyModel &proxyModel, const QModelIndex &sourceIndex)
{
    QVariantMap row = proxyModel.modelDataMap(sourceIndex);
    // Inserted last, so the source row number replaces the value of a role that is itself called
    // "index".
    row.insert(QStringLiteral("index"), sourceIndex.row());
    return row;
}

} // namespace

Sorter::Sorter(QObject *parent)
    : QObject(parent)
{
}

Sorter::~Sorter() = default;

int Sorter::compare(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const
{
    // A subclass may override either compare or lessThan. With neither, lessThan is false both
    // ways and every pair is a tie.
    if (lessThan(sourceLeft, sourceRight))
        return -1;
    if (lessThan(sourceRight, sourceLeft))
        return 1;
    return 0;
}

bool Sorter::lessThan(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const
{
    Q_UNUSED(sourceLeft)
    Q_UNUSED(sourceRight)
    return false;
}

void Sorter::proxyModelCompleted()
{
}

bool Sorter::enabled() const
{
    return m_enabled;
}

void Sorter::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
    // Also when just switched off: the order it decided is undone.
    emit invalidate();
}

bool Sorter::ascendingOrder() const
{
    return m_ascendingOrder;
}

void Sorter::setAscendingOrder(bool ascendingOrder)
{
    if (m_ascendingOrder == ascendingOrder)
        return;
    m_ascendingOrder = ascendingOrder;
    emit ascendingOrderChanged();
    sorterChanged();
}

int Sorter::compareRows(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const
{
    const int comparison = compare(sourceLeft, sourceRight);
    // Negating turns -1 into 1 but leaves 0 alone, so ties still pass to the next sorter.
    return m_ascendingOrder ? comparison : -comparison;
}

QQmlSortFilterProxyModel *Sorter::proxyModel() const
{
    return m_proxyModel;
}

void Sorter::sorterChanged()
{
    if (m_enabled)
        emit invalidate();
}

RoleSorter::~RoleSorter() = default;

// QVariant's ordering is what the sorter compares with; its operators are
// deprecated in Qt 5.15 without a replacement that orders mixed types alike.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

int RoleSorter::compare(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const
{
    const QVariant left = proxyModel()->sourceData(sourceLeft, m_roleName);
    const QVariant right = proxyModel()->sourceData(sourceRight, m_roleName);
    if (left < right)
        return -1;
    if (left > right)
        return 1;
    // Values that are neither less nor greater count as a tie, which leaves the decision to the
    // next sorter.
    return 0;
}

QT_WARNING_POP

const QString &RoleSorter::roleName() const
{
    return m_roleName;
}

void RoleSorter::setRoleName(const QString &roleName)
{
    if (m_roleName == roleName)
        return;
    m_roleName = roleName;
    emit roleNameChanged();
    sorterChanged();
}

ExpressionSorter::~ExpressionSorter() = default;

int ExpressionSorter::compare(const QModelIndex &sourceLeft, const QModelIndex &sourceRight) const
{
    if (m_scriptString.isEmpty())
        return 0;
    QQmlContext *ownContext = qmlContext(this);
    // Without a QML context there is no engine to run the script in.
    if (!ownContext)
        return 0;

    const QVariantMap left = rowMap(*proxyModel(), sourceLeft);
    const QVariantMap right = rowMap(*proxyModel(), sourceRight);
    // A child of the sorter's own context, so the script still sees the names in scope there.
    // Being separate from m_context, it leaves the watched placeholder rows untouched.
    QQmlContext context(ownContext);
    QQmlExpression expression(m_scriptString, &context);

    context.setContextProperty(modelLeft, left);
    context.setContextProperty(modelRight, right);
    if (evaluateBoolExpression(expression))
        return -1;

    // Asks again with the rows swapped. For "modelLeft.size < modelRight.size" with sizes 5 and 2,
    // the first run is false and this one true, giving 1; equal sizes give 0.
    context.setContextProperty(modelLeft, right);
    context.setContextProperty(modelRight, left);
    if (evaluateBoolExpression(expression))
        return 1;
    return 0;
}

void ExpressionSorter::proxyModelCompleted()
{
    updateContext();
}

const QQmlScriptString &ExpressionSorter::expression() const
{
    return m_scriptString;
}

void ExpressionSorter::setExpression(const QQmlScriptString &expression)
{
    if (m_scriptString == expression)
        return;
    m_scriptString = expression;
    updateExpression();
    emit expressionChanged();
    sorterChanged();
}

void ExpressionSorter::updateContext()
{
    // An expression set before completion is only stored; the watching starts here, once role
    // names can be asked for.
    if (!proxyModel())
        return;
    delete m_context;
    m_context = new QQmlContext(qmlContext(this), this);
    QVariantMap row = emptyRow(*proxyModel());
    // -1 marks the placeholder, as no real row has that index.
    row.insert(QStringLiteral("index"), -1);
    m_context->setContextProperty(modelLeft, row);
    m_context->setContextProperty(modelRight, row);
    updateExpression();
}

void ExpressionSorter::updateExpression()
{
    if (!m_context)
        return;
    delete m_expression;
    m_expression = watchScript(m_scriptString, m_context, this, &ExpressionSorter::sorterChanged);
}

bool evaluateBoolExpression(QQmlExpression &expression)
{
    // A failing script counts as "not before". If it fails in both directions, compare returns 0
    // and the rows are tied.
    return evaluateToBool(expression).value_or(false);
}

namespace {

void registerSorterTypes()
{
    const char *uri = "SortFilterProxyModel";
    qmlRegisterUncreatableType<Sorter>(uri, 0, 2, "Sorter", QStringLiteral("Sorter is an abstract class"));
    qmlRegisterType<RoleSorter>(uri, 0, 2, "RoleSorter");
    qmlRegisterType<ExpressionSorter>(uri, 0, 2, "ExpressionSorter");
}

Q_COREAPP_STARTUP_FUNCTION(registerSorterTypes)

} // namespace

} // namespace qqsfpm
