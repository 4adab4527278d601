#pragma once

// The user's switch for notifications: kept, stored in the user settings and
// announced on every change.

#include <QLoggingCategory>
#include <QObject>

class SettingsViewModel;

const QLoggingCategory &ChOrlaxeVumoUiLibSettingService();

class SettingService : public QObject
{
    Q_OBJECT

public:
    SettingService() = default;

    // Applies the stored switch (on when none is stored), which stores it.
    void initialize();
    void setNotificationsEnabled(bool enabled);
    bool notificationsEnabled() const { return notificationsEnabledFlag; }
    void connectToSettingsViewModel(SettingsViewModel &viewModel);

signals:
    void notificationEnabledChanged(bool notificationsEnabled);

private:
    bool notificationsEnabledFlag = true;
};
