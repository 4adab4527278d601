/*
 * Carries out the tray operations that QML invokes: the three show operations only write a debug
 * line, while quit asks the application to leave its event loop with return code 0.
 */
#include "systemtraycontroller.h"

#include <QCoreApplication>

Q_LOGGING_CATEGORY(systemTrayControllerLogging, "ch.orlaxe.vumo.vumoui.systemtray.systemtraycontroller")

SystemTrayController::SystemTrayController(QObject *parent)
    : QObject(parent)
{
}

void SystemTrayController::showHelp()
{
    qCDebug(systemTrayControllerLogging) << "show help";
}

void SystemTrayController::showVumo()
{
    qCDebug(systemTrayControllerLogging) << "show Vumo";
}

void SystemTrayController::showAbout()
{
    qCDebug(systemTrayControllerLogging) << "show About";
}

void SystemTrayController::quit()
{
    QCoreApplication::quit();
}
