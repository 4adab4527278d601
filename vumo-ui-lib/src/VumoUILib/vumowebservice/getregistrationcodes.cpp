/*
 * Fetches a JSON object for one GLN and passes it on unchanged, or reports an error text. send()
 * checks the URL and starts the request, m_call leads the reply to requestDone(), and the static
 * readAnswer() turns the answer into a value or an error. Since the object deletes itself
 * afterwards, each fetch needs a new one with its signals connected before send().
 */
#include "getregistrationcodes.h"

#include <QJsonDocument>
#include <VumoUILib/util/securebase.h>

Q_LOGGING_CATEGORY(getRegistrationCodesLogging, "ch.orlaxe.vumo.vumoui.getregistrationcodes")

GetRegistrationCodes::GetRegistrationCodes(const QString &gln, QObject *parent)
    : QObject(parent)
    , m_gln(gln)
    , m_networkManager(new QNetworkAccessManager(this))
    , m_call(this, getRegistrationCodesLogging())
{
}

void GetRegistrationCodes::send()
{
    const QString url = vendor::baseUrl() + QStringLiteral("/api/client/gln/") + vendor::segment(m_gln)
        + QStringLiteral("/registration/");
    // A refused URL returns before get(), so requestDone() does not run for it and the error is
    // reported from here.
    if (securebase::refuses(QUrl(url, QUrl::TolerantMode), vendor::baseUrlKey(), getRegistrationCodesLogging())) {
        securebase::report(this, &GetRegistrationCodes::error, vendor::baseUrlKey());
        return;
    }
    m_reply = m_networkManager->get(vendor::VendorCall::networkRequest(url));
    m_call.watch(m_reply, &GetRegistrationCodes::requestDone);
}

void GetRegistrationCodes::requestDone()
{
    // Only schedules the deletion, so emitting below is still allowed.
    deleteLater();
    m_call.finish();
    const webservice::request::Reading<QJsonObject> reading = readAnswer(m_call.answerToRead());
    if (reading.ok)
        emit done(reading.value);
    else
        emit error(reading.error);
}

webservice::request::Reading<QJsonObject> GetRegistrationCodes::readAnswer(const webservice::request::Received &received)
{
    webservice::request::Reading<QJsonObject> reading;
    const vendor::Answer answer(received, staticMetaObject.className(), getRegistrationCodesLogging());
    // A 404 has no exception: it ends as an error, either in this branch or at the status check
    // below.
    if (answer.failed()) {
        qCInfo(getRegistrationCodesLogging) << "Error encountered when fetching the configuration.";
        qCDebug(getRegistrationCodesLogging).noquote() << QString::fromUtf8(QJsonDocument(answer.object()).toJson());
        reading.error = answer.errorText();
        qCDebug(getRegistrationCodesLogging).noquote() << reading.error;
        return reading;
    }

    // Even another success status is an error: a 204 is turned down here before its content type
    // is looked at.
    if (answer.status() != 200) {
        reading.error = answer.unexpectedStatus();
        return reading;
    }
    if (!answer.hasJsonContent()) {
        reading.error = answer.unexpectedFormat();
        return reading;
    }
    reading.ok = true;
    // The object is handed over without a look at its fields, so an empty one also counts as
    // success and the receiver must check for what it needs.
    reading.value = answer.object();
    return reading;
}
