#pragma once

#include <QObject>
#include <QQmlExpression>
#include <QVariantMap>

#include <optional>

class QQmlContext;
class QQmlScriptString;

namespace qqsfpm {

class QQmlSortFilterProxyModel;

// Every role name of the proxy model, each without a value.
QVariantMap emptyRow(const QQmlSortFilterProxyModel &proxyModel);

// The expression's value as a bool; nothing when it fails or its value is
// not a bool, with a warning either way.
std::optional<bool> evaluateToBool(QQmlExpression &expression);

// An expression evaluated once only to learn of changes of the values the
// script reads outside the rows: each such change calls `changed`.
template<typename Owner, typename Slot>
QQmlExpression *watchScript(const QQmlScriptString &script, QQmlContext *context, Owner *owner, Slot changed)
{
    auto *expression = new QQmlExpression(script, context, nullptr, owner);
    QObject::connect(expression, &QQmlExpression::valueChanged, owner, changed);
    expression->setNotifyOnValueChanged(true);
    expression->evaluate();
    return expression;
}

} // namespace qqsfpm
