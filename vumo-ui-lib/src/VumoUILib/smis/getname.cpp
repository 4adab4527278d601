#include "getname.h"

#include <QJsonObject>

Q_LOGGING_CATEGORY(getNameLogging, "ch.orlaxe.vumo.vumoui.smis.getname")

GetName::GetName(QObject *parent) : QObject(parent), m_lookup(this, getNameLogging())
{
}

void GetName::findByZsr(const QString &zsr)
{
    const QUrl url = m_lookup.send(QStringLiteral("ZSR"), zsr, &GetName::requestDone);
    qCDebug(getNameLogging) << "Searching for NAME by ZSR" << zsr << ":" << url.toString();
}

void GetName::requestDone()
{
    deleteLater();
    const smis::Lookup::Answer answer = m_lookup.finish();
    if (!answer.ok) {
        emit error(answer.message);
        return;
    }
    QStringList names;
    for (const QJsonValue &value : answer.entries) {
        const QJsonObject entry = value.toObject();
        names << QStringLiteral("%1 %2").arg(entry.value(QStringLiteral("descr2")).toString(),
                                             entry.value(QStringLiteral("descr1")).toString());
    }
    qCDebug(getNameLogging) << "requestDone() emit zsr list:" << names;
    emit done(names);
}
