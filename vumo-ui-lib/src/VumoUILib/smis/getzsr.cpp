#include "getzsr.h"

#include <QJsonObject>

Q_LOGGING_CATEGORY(getZsrLogging, "ch.orlaxe.vumo.vumoui.smis.getzsr")

GetZsr::GetZsr(QObject *parent) : QObject(parent), m_lookup(this, getZsrLogging())
{
}

void GetZsr::findByGln(const QString &gln)
{
    const QUrl url = m_lookup.send(QStringLiteral("GLN"), gln, &GetZsr::requestDone);
    qCDebug(getZsrLogging) << "Searching for ZSR by GLN" << gln << ":" << url.toString();
}

void GetZsr::findByName(const QString &name)
{
    m_lookup.send(QStringLiteral("NAME"), name, &GetZsr::requestDone);
    qCDebug(getZsrLogging) << "Searching for ZSR by name" << name << ".";
}

void GetZsr::requestDone()
{
    deleteLater();
    const smis::Lookup::Answer answer = m_lookup.finish();
    if (!answer.ok) {
        emit error(answer.message);
        return;
    }
    QStringList numbers;
    for (const QJsonValue &entry : answer.entries) {
        for (const QJsonValue &reference : entry.toObject().value(QStringLiteral("refno")).toArray()) {
            const QJsonObject number = reference.toObject();
            if (number.value(QStringLiteral("code")).toString() == QLatin1String("ZSRNR"))
                numbers << number.value(QStringLiteral("value")).toString();
        }
    }
    qCDebug(getZsrLogging) << "requestDone() emit zsr list:" << numbers;
    emit done(numbers);
}
