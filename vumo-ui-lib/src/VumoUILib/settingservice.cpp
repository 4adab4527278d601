/*
 * Keeps the notification switch in a member and in QSettings, and passes it on by signal. Start-up
 * and later changes take the same path through setNotificationsEnabled, which stores and emits
 * even when the value stays the same.
 */
#include "settingservice.h"

#include <VumoUILib/model/systray/settingsviewmodel.h>

#include <QSettings>

namespace {

const QString NotificationsEnabledKey = QStringLiteral("notificationsEnabled");

} // namespace

const QLoggingCategory &ChOrlaxeVumoUiLibSettingService()
{
    static const QLoggingCategory category("ch.orlaxe.vumo.ui-lib.settingservice");
    return category;
}

void SettingService::initialize()
{
    setNotificationsEnabled(QSettings().value(NotificationsEnabledKey, true).toBool());
}

void SettingService::setNotificationsEnabled(bool enabled)
{
    qCDebug(ChOrlaxeVumoUiLibSettingService) << "Setting notifications enabled to " << enabled;
    notificationsEnabledFlag = enabled;
    QSettings().setValue(NotificationsEnabledKey, enabled);
    emit notificationEnabledChanged(enabled);
}

void SettingService::connectToSettingsViewModel(SettingsViewModel &viewModel)
{
    // The connection does not pass on the current value, so connect before initialize() if the
    // view model is to receive the stored switch.
    connect(this, &SettingService::notificationEnabledChanged, &viewModel, &SettingsViewModel::setNotificationsEnabled);
}
