/*
 * Searches the registry by GLN or by name and collects the ZSR numbers from the answer. Both
 * searches end in requestDone, which closes the lookup, has readAnswer judge the answer and emits
 * the list or the failure text.
 */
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
    // Only scheduled here; the object lives on until control is back in the event loop, after the
    // signals.
    deleteLater();
    m_lookup.finish();
    const webservice::request::Reading<QStringList> reading = readAnswer(m_lookup.answerToRead());
    if (!reading.ok) {
        emit error(reading.error);
        return;
    }
    qCDebug(getZsrLogging) << "requestDone() emit zsr list:" << reading.value;
    emit done(reading.value);
}

webservice::request::Reading<QStringList> GetZsr::readAnswer(const webservice::request::Received &received)
{
    webservice::request::Reading<QStringList> reading;
    const smis::Lookup::Answer answer = smis::Lookup::read(received, staticMetaObject.className(), getZsrLogging());
    if (!answer.ok) {
        reading.error = answer.message;
        return reading;
    }
    for (const QJsonValue &entry : answer.entries) {
        // An entry without a "refno" array adds nothing, and one with two matching numbers adds
        // both. Repeated numbers are kept.
        for (const QJsonValue &reference : entry.toObject().value(QStringLiteral("refno")).toArray()) {
            const QJsonObject number = reference.toObject();
            if (number.value(QStringLiteral("code")).toString() == QLatin1String("ZSRNR"))
                reading.value << number.value(QStringLiteral("value")).toString();
        }
    }
    // Finding no number is still a success: done then carries an empty list.
    reading.ok = true;
    return reading;
}
