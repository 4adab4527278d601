#pragma once

// User settings of the library. Holds what the application store calls; the
// service's own unit completes storing and reading the settings.

#include <QObject>

class SettingService : public QObject
{
    Q_OBJECT

public:
    SettingService() = default;

    void initialize() {}
    void setNotificationsEnabled(bool enabled) { emit notificationEnabledChanged(enabled); }

signals:
    void notificationEnabledChanged(bool enabled);
};
