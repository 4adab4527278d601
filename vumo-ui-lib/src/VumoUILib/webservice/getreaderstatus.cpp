/*
 * Performs one query of the card readers and reports its outcome through the object's signals.
 * send() starts the GET, m_call leads to requestDone(), and report() gets the reading that
 * readAnswer() makes of the answer. The reading is static and takes the failure run as a parameter
 * that may be null.
 */
#include "getreaderstatus.h"

Q_LOGGING_CATEGORY(getReaderStatusLogging, "ch.orlaxe.vumo.vumoui.getreaderstatus")

using webservice::request::LocalServiceCall;

GetReaderStatus::GetReaderStatus(const QString &baseUrl, QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager), m_baseUrl(baseUrl), m_call(this, getReaderStatusLogging())
{
}

void GetReaderStatus::send()
{
    const QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/vumo/reader/"));
    // The choice of manager depends on the request too, so the request is built first.
    QNetworkAccessManager *manager = LocalServiceCall::managerFor(m_manager, request);
    m_call.watch(manager->get(request), &GetReaderStatus::requestDone);
}

void GetReaderStatus::requestDone()
{
    deleteLater();
    m_call.finish();
    LocalServiceCall::report(this, readAnswer(m_call.answerToRead(), m_failureRun));
}

webservice::request::Reading<QJsonObject> GetReaderStatus::readAnswer(const webservice::request::Received &received,
                                                                      webservice::request::FailureRun *run)
{
    const webservice::request::Reading<QJsonObject> reading = LocalServiceCall::object(
        LocalServiceCall::judge(received, staticMetaObject.className(), getReaderStatusLogging(),
                                QStringLiteral("Error encountered querying the card readers."),
                                LocalServiceCall::Inspect(), run));
    // Tested on the result of object(), not of judge(): an accepted answer must also yield a JSON
    // object before the run counts as ended.
    if (reading.ok && run)
        run->succeeded(getReaderStatusLogging());
    return reading;
}
