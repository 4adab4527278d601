#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <j4-plugin-mediwincb/configuration.h>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(GetMediWinCBConfigurationLogging)

namespace webservice {

// Reads a MediWinCB configuration answer, the object of five string members
// that the service gives for a read and a write alike. On failure the
// message says why (and is logged in the category).
bool readMediWinCBConfiguration(const QByteArray &body, j4plugin::mediwincb::Configuration &configuration,
                                QString &message, const QLoggingCategory &category);

// The configuration of an accepted answer, or the message why there is none.
inline request::Reading<j4plugin::mediwincb::Configuration>
readMediWinCBAnswer(const request::LocalServiceCall::Answer &answer, const QLoggingCategory &category)
{
    request::Reading<j4plugin::mediwincb::Configuration> reading;
    reading.error = answer.message;
    reading.ok = answer.ok && readMediWinCBConfiguration(answer.body, reading.value, reading.error, category);
    return reading;
}

// Emits the request's `done` with the answered configuration or its `error`.
template<typename Request>
void reportMediWinCBConfiguration(Request *request, const request::LocalServiceCall::Answer &answer,
                                  const QLoggingCategory &category)
{
    request::LocalServiceCall::report(request, readMediWinCBAnswer(answer, category));
}

} // namespace webservice

// Reads the MediWinCB integration's configuration from the local service:
// GET of base + "/mediwincb/configuration". The request deletes itself after
// its answer.
class GetMediWinCBConfiguration : public QObject
{
    Q_OBJECT

public:
    GetMediWinCBConfiguration(const QString &baseUrl, QNetworkAccessManager *manager, QObject *parent);

    void send();
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The configuration of an answer, or the failure's text.
    static webservice::request::Reading<j4plugin::mediwincb::Configuration> readAnswer(
        const webservice::request::Received &received);

signals:
    void error(QString message);
    void done(j4plugin::mediwincb::Configuration configuration);

private slots:
    void requestDone();

private:
    QNetworkAccessManager *m_manager;
    QString m_baseUrl;
    webservice::request::LocalServiceCall m_call;
};
