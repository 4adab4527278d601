/*
 * Lets QML scripts judge rows, with a placeholder row for running a script before real data is at
 * hand.
 */
#include "scriptevaluation.h"

#include "qqmlsortfilterproxymodel.h"

#include <QDebug>

namespace qqsfpm {

QVariantMap emptyRow(const QQmlSortFilterProxyModel &proxyModel)
{
    QVariantMap row;
    for (const QByteArray &roleName : proxyModel.roleNames())
        row.insert(QString::fromUtf8(roleName), QVariant());
    return row;
}

std::optional<bool> evaluateToBool(QQmlExpression &expression)
{
    const QVariant value = expression.evaluate();
    // Checked before the conversion, because a failed evaluation returns an invalid value and
    // would otherwise be reported as a wrong type.
    if (expression.hasError()) {
        qWarning() << expression.error();
        return std::nullopt;
    }
    if (value.canConvert<bool>())
        return value.toBool();
    qWarning("%s:%i:%i : Can't convert result to bool", expression.sourceFile().toUtf8().constData(),
             expression.lineNumber(), expression.columnNumber());
    return std::nullopt;
}

} // namespace qqsfpm
