/*
 * Asks the registry for a ZSR number and turns the entries of the answer into name texts. The
 * shared lookup sends the request and calls requestDone at its end, which passes the answer
 * through readAnswer and emits the outcome. readAnswer needs no object and no running request.
 */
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
    // Deletion waits for the event loop, so the members and signals below can still be used.
    deleteLater();
    m_lookup.finish();
    const webservice::request::Reading<QStringList> reading = readAnswer(m_lookup.answerToRead());
    if (!reading.ok) {
        emit error(reading.error);
        return;
    }
    qCDebug(getNameLogging) << "requestDone() emit zsr list:" << reading.value;
    emit done(reading.value);
}

webservice::request::Reading<QStringList> GetName::readAnswer(const webservice::request::Received &received)
{
    webservice::request::Reading<QStringList> reading;
    const smis::Lookup::Answer answer = smis::Lookup::read(received, staticMetaObject.className(), getNameLogging());
    if (!answer.ok) {
        reading.error = answer.message;
        return reading;
    }
    for (const QJsonValue &value : answer.entries) {
        const QJsonObject entry = value.toObject();
        // A missing part becomes empty text but the space stays: "descr2" "A" without "descr1"
        // gives "A ".
        reading.value << QStringLiteral("%1 %2").arg(entry.value(QStringLiteral("descr2")).toString(),
                                             entry.value(QStringLiteral("descr1")).toString());
    }
    reading.ok = true;
    return reading;
}
