/*
 * Links each notify signal to the property it announces by the signal's method index, so that a
 * single slot can serve them all and look up which property to read.
 */
#include "notifyrecorder.h"

#include <QJsonDocument>
#include <QMetaProperty>

NotifyRecorder::NotifyRecorder(QObject *watched)
{
    const QMetaObject *meta = watched->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
    // Starting at the offset leaves out properties inherited from base classes, such as
    // objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.hasNotifySignal())
            continue;
        m_propertyBySignal.insert(property.notifySignalIndex(), property.name());
        connect(watched, property.notifySignal(), this, slot);
    }
}

void NotifyRecorder::record()
{
    // The index is valid only while a signal is calling this slot.
    const QByteArray name = m_propertyBySignal.value(senderSignalIndex());
    events << QString::fromLatin1(name) + QLatin1Char('=') + describe(sender()->property(name));
}

QString describe(const QVariant &value)
{
    if (value.type() == QVariant::List || value.type() == QVariant::Map)
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    if (value.type() == QVariant::DateTime)
        return value.toDateTime().toString(Qt::ISODate);
    return value.toString();
}
