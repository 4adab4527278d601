/*
 * Fetches a JSON object over HTTP and reports it, or an error text, by signal. Control runs from
 * send() through m_call to requestDone(), which passes the answer to the static readAnswer() and
 * emits done or error from the result. readAnswer() works from its arguments alone, which is why
 * the device key is handed to it. Signals must be connected before send().
 */
#include "getconfiguration.h"
#include <VumoUILib/util/securebase.h>

Q_LOGGING_CATEGORY(getConfigurationLogging, "ch.orlaxe.vumo.vumoui.getconfiguration")

GetConfiguration::GetConfiguration(QObject *parent, const QString &gln, const QString &deviceKey)
    : QObject(parent)
    , m_gln(gln)
    , m_deviceKey(deviceKey)
    , m_networkManager(new QNetworkAccessManager(this))
    , m_call(this, getConfigurationLogging())
{
}

void GetConfiguration::send()
{
    const QString url = vendor::baseUrl() + QStringLiteral("/api/client") + QStringLiteral("/gln/")
        + vendor::segment(m_gln) + QStringLiteral("/device/") + vendor::segment(m_deviceKey) + QStringLiteral("/");
    if (securebase::refuses(QUrl(url, QUrl::TolerantMode), vendor::baseUrlKey(), getConfigurationLogging())) {
        securebase::report(this, &GetConfiguration::error, vendor::baseUrlKey());
        return;
    }
    QNetworkRequest request = vendor::VendorCall::networkRequest(url);
    // The device key is part of the URL path, so the URL is masked before it reaches the log.
    qCDebug(getConfigurationLogging).noquote()
        << "send() request:" << vendor::masked(request.url().toString(), m_deviceKey);
    m_reply = m_networkManager->get(request);
    m_call.watch(m_reply, &GetConfiguration::requestDone);
}

void GetConfiguration::requestDone()
{
    // Takes effect only after control returns to the event loop; the reading and the emits below
    // still run on a live object.
    deleteLater();
    m_call.finish();
    const webservice::request::Reading<QJsonObject> reading = readAnswer(m_call.answerToRead(), m_deviceKey);
    if (reading.ok)
        emit done(reading.value);
    else
        emit error(reading.error);
}

webservice::request::Reading<QJsonObject> GetConfiguration::readAnswer(const webservice::request::Received &received,
                                                                        const QString &deviceKey)
{
    webservice::request::Reading<QJsonObject> reading;
    const vendor::Answer answer(received, staticMetaObject.className(), getConfigurationLogging(), deviceKey);
    const int status = answer.status();
    // A 404 is let through here and at the next check, to be judged by its body. A 500 that failed
    // gives errorText(), a 204 gives unexpectedStatus(), and a 404 or 200 goes on to the JSON
    // check.
    if (answer.failed() && status != 404) {
        qCInfo(getConfigurationLogging) << "Error encountered when fetching the configuration.";
        reading.error = answer.errorText();
        qCDebug(getConfigurationLogging).noquote() << reading.error;
        return reading;
    }
    // A 404 with a JSON body tells that nothing is registered.
    if (status != 200 && status != 404) {
        reading.error = answer.unexpectedStatus();
        return reading;
    }
    if (!answer.hasJsonContent()) {
        reading.error = answer.unexpectedFormat();
        return reading;
    }
    reading.ok = true;
    // The status is not passed on, so a receiver of done has to tell a 404 from a 200 by the
    // content of the object.
    reading.value = answer.object();
    return reading;
}
