#pragma once

// The tray's settings page: the card switches, notifications, the proxy
// choice and the update check. Each slot dispatches one action.

#include <QLoggingCategory>
#include <QObject>

class ApplicationStore;

Q_DECLARE_LOGGING_CATEGORY(systraySettingsControllerLogging)

class SysTraySettingsController : public QObject
{
    Q_OBJECT

public:
    // The store outlives the controller.
    SysTraySettingsController(ApplicationStore &store, QObject *parent);

public slots:
    void setOpenPatientOnCard(bool openPatientOnCard);
    void setOpenSearchBarOnCard(bool openSearchBarOnCard);
    void setWriteVekaNumberToKeyboardOnCard(bool writeVekaNumberToKeyboardOnCard);
    void setNotificationsEnabled(bool notificationsEnabled);
    void useSystemProxy();
    void useNoProxy();
    void checkForUpdates();

private:
    ApplicationStore &m_store;
};
