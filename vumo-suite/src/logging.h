#pragma once

#include <QLoggingCategory>

// Logging categories of the application; each is created on first use.
Q_DECLARE_LOGGING_CATEGORY(mainLogging)
Q_DECLARE_LOGGING_CATEGORY(checkHostFileLogging)
Q_DECLARE_LOGGING_CATEGORY(checkAppSettingsLogging)
Q_DECLARE_LOGGING_CATEGORY(checkServiceSettings)
Q_DECLARE_LOGGING_CATEGORY(checkHelperDaemon)
Q_DECLARE_LOGGING_CATEGORY(checkServiceDaemon)
Q_DECLARE_LOGGING_CATEGORY(checkHelperLogging)
Q_DECLARE_LOGGING_CATEGORY(writeSystemFileLogging)
