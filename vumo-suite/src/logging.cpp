/*
 * Defines the application's logging categories. Every name begins with ch.orlaxe.vumo.main, so one
 * Qt filter rule on "ch.orlaxe.vumo.main*" switches them together, and a rule on a full name
 * switches a single one.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(mainLogging, "ch.orlaxe.vumo.main")
Q_LOGGING_CATEGORY(checkHostFileLogging, "ch.orlaxe.vumo.main.check.hostFile")
Q_LOGGING_CATEGORY(checkAppSettingsLogging, "ch.orlaxe.vumo.main.check.appGlobalSettings")
Q_LOGGING_CATEGORY(checkServiceSettings, "ch.orlaxe.vumo.main.check.serviceSettings")
Q_LOGGING_CATEGORY(checkHelperDaemon, "ch.orlaxe.vumo.main.check.helperDaemon")
Q_LOGGING_CATEGORY(checkServiceDaemon, "ch.orlaxe.vumo.main.check.serviceDaemon")
Q_LOGGING_CATEGORY(checkHelperLogging, "ch.orlaxe.vumo.main.check.helper")
Q_LOGGING_CATEGORY(writeSystemFileLogging, "ch.orlaxe.vumo.main.writeSystemFile")
Q_LOGGING_CATEGORY(executableWatchLogging, "ch.orlaxe.vumo.main.executableWatch")
