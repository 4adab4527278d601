/*
 * Registers a device with a single PUT and turns the answer into a JSON object or an error text.
 * The constructor renders the body once; send() builds the address and hands request, body and
 * reply to the call helper, which is given requestDone() for the end of the transfer.
 * requestDone() emits done or error from what readAnswer() returns. readAnswer() is static and
 * uses no member, so it can be run on any received answer without a network.
 */
#include "registerdevice.h"

#include <QJsonDocument>
#include <QSettings>
#include <VumoUILib/util/securebase.h>

Q_LOGGING_CATEGORY(registerDeviceLogging, "ch.orlaxe.vumo.vumoui.vumowebservice.registerdevice")

namespace {

// A header value is one line: a line break would start a header of its own.
QByteArray headerValue(QString text)
{
    // Line breaks are dropped, not replaced: "12\r\n34" is sent as "1234".
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text.toLocal8Bit();
}

} // namespace

RegisterDevice::RegisterDevice(QObject *parent, const QString &service, const QString &gln,
                               const QString &registrationCode, const QString &deviceKey, const QString &deviceName,
                               const QString &operatingSystem)
    : QObject(parent)
    , m_service(service)
    , m_gln(gln)
    , m_registrationCode(registrationCode)
    , m_body(QJsonDocument(QJsonObject{{QStringLiteral("deviceKey"), deviceKey},
                                       {QStringLiteral("deviceName"), deviceName},
                                       {QStringLiteral("operatingSystem"), operatingSystem}})
                 .toJson(QJsonDocument::Indented))
    , m_networkManager(new QNetworkAccessManager(this))
    , m_call(this, registerDeviceLogging())
{
}

void RegisterDevice::send()
{
    qCDebug(registerDeviceLogging) << "send()";
    qCDebug(registerDeviceLogging) << "send() Read settings from" << QSettings().fileName();
    const QString url = vendor::baseUrl() + QStringLiteral("/api/device/") + vendor::segment(m_service)
        + QStringLiteral("/gln/") + vendor::segment(m_gln) + QStringLiteral("/register/");
    // A refusal ends before the registration code is put into a request, and m_reply stays null.
    if (securebase::refuses(QUrl(url, QUrl::TolerantMode), vendor::baseUrlKey(), registerDeviceLogging())) {
        securebase::report(this, &RegisterDevice::error, vendor::baseUrlKey());
        return;
    }
    QNetworkRequest request = vendor::VendorCall::networkRequest(url);
    qCDebug(registerDeviceLogging).noquote() << "send() request url:" << request.url().toString();
    request.setRawHeader("X-vumo-secret", headerValue(m_registrationCode));

    // put() reads from the device while the transfer runs, so the buffer has to outlive this
    // function.
    m_buffer = m_call.upload(m_body);
    m_reply = m_networkManager->put(request, m_buffer);
    qCDebug(registerDeviceLogging) << "Error before connect:" << m_reply->errorString();
    m_call.watch(m_reply, &RegisterDevice::requestDone);
    // HTTP failures arrive here too: a 403 is Qt's error 201, so the caller first gets "Error
    // number: 201" and then the text from readAnswer().
    connect(m_reply, &QNetworkReply::errorOccurred, this,
            [this](QNetworkReply::NetworkError code) { emit error(QStringLiteral("Error number: %1").arg(int(code))); });
    qCDebug(registerDeviceLogging) << "send() after connect" << m_reply->errorString();
}

void RegisterDevice::requestDone()
{
    // This only schedules the deletion for the event loop, so the members stay usable for the rest
    // of the function.
    deleteLater();
    m_call.finish();
    const webservice::request::Reading<QJsonObject> reading = readAnswer(m_call.answerToRead());
    if (reading.ok)
        emit done(reading.value);
    else
        emit error(reading.error);
}

webservice::request::Reading<QJsonObject> RegisterDevice::readAnswer(const webservice::request::Received &received)
{
    webservice::request::Reading<QJsonObject> reading;
    const vendor::Answer answer(received, staticMetaObject.className(), registerDeviceLogging());
    if (answer.failed()) {
        // Tested before the general text, which would otherwise be used for a 403 as well.
        if (answer.status() == 403) {
            reading.error = tr("Access to server forbidden");
            return reading;
        }
        qCInfo(registerDeviceLogging) << "Error encountered when registering the device.";
        reading.error = answer.errorText();
        qCDebug(registerDeviceLogging).noquote() << reading.error;
        return reading;
    }

    const int status = answer.status();
    if (status != 200 && status != 201) {
        reading.error = answer.unexpectedStatus();
        return reading;
    }
    if (!answer.hasJsonContent()) {
        reading.error = answer.unexpectedFormat();
        return reading;
    }
    // The error returns above leave ok untouched and rely on a new Reading having it false.
    reading.ok = true;
    reading.value = answer.object();
    return reading;
}
