/*
 * Runs a QML script against each source row. A verdict uses a temporary context filled with the
 * row's roles, while a second, lasting context with an empty row serves to notice changes and
 * trigger a new filtering. That lasting pair is built once the proxy model completes and its
 * expression is replaced whenever the script changes.
 */
#include "expressionfilter.h"

#include "scriptevaluation.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

namespace qqsfpm {

namespace {

// Sets every role of the row, "index" and "model" as context properties.
void setRowProperties(QQmlContext &context, QVariantMap row, int index)
{
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        context.setContextProperty(it.key(), it.value());
    // Set after the roles, so the row number wins over a role that is also called "index"; the map
    // gets the same treatment.
    context.setContextProperty(QStringLiteral("index"), index);
    row.insert(QStringLiteral("index"), index);
    context.setContextProperty(QStringLiteral("model"), row);
}

} // namespace

bool ExpressionFilter::filterRow(const QModelIndex &sourceIndex) const
{
    if (m_scriptString.isEmpty())
        return true;
    QQmlContext *ownContext = qmlContext(this);
    // Without a QML context there is no engine to run the script in.
    if (!ownContext)
        return true;

    // A child of the filter's own context: the script still sees the names around the filter, and
    // the row's values vanish with this call.
    QQmlContext context(ownContext);
    setRowProperties(context, proxyModel()->modelDataMap(sourceIndex), sourceIndex.row());
    QQmlExpression expression(m_scriptString, &context);
    // A failing script lets the row pass.
    return evaluateToBool(expression).value_or(true);
}

void ExpressionFilter::proxyModelCompleted()
{
    updateContext();
}

const QQmlScriptString &ExpressionFilter::expression() const
{
    return m_scriptString;
}

void ExpressionFilter::setExpression(const QQmlScriptString &expression)
{
    if (m_scriptString == expression)
        return;
    m_scriptString = expression;
    updateExpression();
    emit expressionChanged();
    filterChanged();
}

void ExpressionFilter::updateContext()
{
    if (!proxyModel())
        return;
    delete m_context;
    m_context = new QQmlContext(qmlContext(this), this);
    setRowProperties(*m_context, emptyRow(*proxyModel()), -1);
    updateExpression();
}

void ExpressionFilter::updateExpression()
{
    // Before completion the script is just stored; updateContext comes back here once the context
    // exists.
    if (!m_context)
        return;
    delete m_expression;
    m_expression = watchScript(m_scriptString, m_context, this, &ExpressionFilter::filterChanged);
}

} // namespace qqsfpm
