#include "expressionfilter.h"

#include <QDebug>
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

    QQmlContext context(ownContext);
    setRowProperties(context, proxyModel()->modelDataMap(sourceIndex), sourceIndex.row());
    QQmlExpression expression(m_scriptString, &context);
    const QVariant value = expression.evaluate();
    if (expression.hasError()) {
        qWarning() << expression.error();
        return true;
    }
    if (value.canConvert<bool>())
        return value.toBool();
    qWarning("%s:%i:%i : Can't convert result to bool", expression.sourceFile().toUtf8().constData(),
             expression.lineNumber(), expression.columnNumber());
    return true;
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
    QVariantMap emptyRow;
    for (const QByteArray &roleName : proxyModel()->roleNames())
        emptyRow.insert(QString::fromUtf8(roleName), QVariant());
    setRowProperties(*m_context, emptyRow, -1);
    updateExpression();
}

void ExpressionFilter::updateExpression()
{
    if (!m_context)
        return;
    delete m_expression;
    m_expression = new QQmlExpression(m_scriptString, m_context, nullptr, this);
    connect(m_expression, &QQmlExpression::valueChanged, this, &ExpressionFilter::filterChanged);
    m_expression->setNotifyOnValueChanged(true);
    m_expression->evaluate();
}

} // namespace qqsfpm
