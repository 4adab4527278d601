#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <j4-plugin-mediwincb/configuration.h>

#include <QBuffer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(SetMediWinCBConfigurationLogging)

// Writes a configuration of the MediWinCB integration to the local service:
// PUT of its JSON object on base + "/mediwincb/configuration". `done`
// carries the configuration in force after the update, as answered. The
// request deletes itself after its answer.
class SetMediWinCBConfiguration : public QObject
{
    Q_OBJECT

public:
    SetMediWinCBConfiguration(const QString &baseUrl, QNetworkAccessManager *manager,
                              j4plugin::mediwincb::Configuration configuration, QObject *parent);

    void send();
    void requestDone();
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

signals:
    void error(QString message);
    void done(j4plugin::mediwincb::Configuration configuration);

private:
    QNetworkAccessManager *m_manager;
    QString m_baseUrl;
    j4plugin::mediwincb::Configuration m_configuration;
    webservice::request::LocalServiceCall m_call;
};
