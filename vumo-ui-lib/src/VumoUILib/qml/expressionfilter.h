#pragma once

#include "filter.h"

#include <QQmlScriptString>

class QQmlContext;
class QQmlExpression;

namespace qqsfpm {

// Passes the rows for which a QML expression is true. The script sees every
// role of the row by its name, "index" (the source row) and "model" (a map
// of the same). A script error or a value that is not a bool lets the row
// pass, with a warning.
class ExpressionFilter : public Filter
{
    Q_OBJECT
    Q_PROPERTY(QQmlScriptString expression READ expression WRITE setExpression NOTIFY expressionChanged)

public:
    using Filter::Filter;

    bool filterRow(const QModelIndex &sourceIndex) const override;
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
    // reads outside the rows change; each verdict uses a fresh expression.
    QQmlExpression *m_expression = nullptr;
    QQmlContext *m_context = nullptr;
};

} // namespace qqsfpm
