/*
 * Records signals as lines of text, so that a test can compare what was sent, with which arguments
 * and in what order. watch() and watchSignals() pick signals from an object's meta-object and pass
 * them to add(), which connects each to a slot number of its own. On an emit Qt calls
 * qt_metacall() with that number; it finds the signal in m_watched, formats the arguments with
 * describe() and appends a line for take() to hand out.
 */
#include "signallog.h"

#include <QJsonDocument>
#include <QModelIndex>
#include <QVariant>
#include <QVector>

namespace modeltest {

namespace {

QString describe(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QStringList:
        return QLatin1Char('[') + value.toStringList().join(QLatin1Char(',')) + QLatin1Char(']');
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    default:
        break;
    }
    if (value.userType() == qMetaTypeId<QModelIndex>()) {
        const auto index = value.value<QModelIndex>();
        // Only the row is shown; "-" stands for an invalid index, such as the parent of top-level
        // rows.
        return index.isValid() ? QString::number(index.row()) : QStringLiteral("-");
    }
    if (value.userType() == qMetaTypeId<QVector<int>>()) {
        QStringList roles;
        for (int role : value.value<QVector<int>>())
            roles << QString::number(role);
        return QLatin1Char('[') + roles.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    if (value.canConvert<QString>())
        return value.toString();
    return QString::fromLatin1(value.typeName());
}

} // namespace

QStringList itemModelSignals()
{
    return {QStringLiteral("rowsInserted"), QStringLiteral("rowsRemoved"), QStringLiteral("dataChanged"),
            QStringLiteral("modelReset"), QStringLiteral("layoutChanged"), QStringLiteral("rowsMoved")};
}

void SignalLog::watch(QObject *object, const QString &prefix)
{
    const QMetaObject *meta = object->metaObject();
    // Starting at methodOffset() leaves out inherited signals; watchSignals() starts at 0 to reach
    // them.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            add(object, meta->method(i), prefix);
    }
}

void SignalLog::watchSignals(QObject *object, const QStringList &names, const QString &prefix)
{
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Overloads with default arguments appear twice; the full one is enough.
        if (method.methodType() == QMetaMethod::Signal && names.contains(QString::fromLatin1(method.name()))
            && !(method.attributes() & QMetaMethod::Cloned))
            add(object, method, prefix);
    }
}

void SignalLog::add(QObject *object, const QMetaMethod &signal, const QString &prefix)
{
    // The slot number is QObject's method count plus the position the signal is about to get in
    // m_watched, so the connect has to come before the append. A direct connection records during
    // the emit, while the arguments still exist.
    QMetaObject::connect(object, signal.methodIndex(), this,
                         QObject::staticMetaObject.methodCount() + m_watched.size(), Qt::DirectConnection);
    m_watched.append({prefix.isEmpty() ? QString() : prefix + QLatin1Char('.'), signal});
}

QStringList SignalLog::take()
{
    QStringList lines;
    lines.swap(m_lines);
    return lines;
}

int SignalLog::qt_metacall(QMetaObject::Call call, int id, void **arguments)
{
    // QObject takes its own methods off the number, which leaves the position in m_watched: the
    // third watched signal arrives as 2.
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    if (id < m_watched.size()) {
        const Watched &watched = m_watched.at(id);
        QStringList values;
        // arguments[0] is the slot for a return value, so the parameters start at 1.
        for (int i = 0; i < watched.signal.parameterCount(); ++i)
            values << describe(QVariant(watched.signal.parameterType(i), arguments[i + 1]));
        m_lines << QStringLiteral("%1%2(%3)").arg(watched.prefix, QString::fromLatin1(watched.signal.name()),
                                                  values.join(QLatin1Char(',')));
    }
    return id - m_watched.size();
}

} // namespace modeltest
