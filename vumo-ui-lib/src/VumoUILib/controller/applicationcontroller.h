#pragma once

// What the tray popup asks of the application as a whole: the services'
// configurations, the stored cloud-account sign-in and a new sign-in. Each
// slot dispatches one action to the store.

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class ApplicationStore;

Q_DECLARE_LOGGING_CATEGORY(ApplicationControllerLogging)

class ApplicationController : public QObject
{
    Q_OBJECT

public:
    // The store outlives the controller.
    ApplicationController(ApplicationStore &store, QObject *parent = nullptr);

public slots:
    void requestServicesConfigurations();
    void findLoginConfigurations();
    // The password is handed on, never logged.
    void requestLogin(QString name, QString password);

private:
    ApplicationStore &m_store;
};
