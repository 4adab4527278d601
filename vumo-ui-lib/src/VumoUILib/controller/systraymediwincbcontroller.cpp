/*
 * Forwards the file location and the installation request to the store; the slots return nothing
 * and keep nothing, so a caller can't learn the outcome from them.
 */
#include "systraymediwincbcontroller.h"

#include "VumoUILib/actions.h"
#include "VumoUILib/applicationstore.h"

Q_LOGGING_CATEGORY(systraymediwincbcontrollerLogging, "ch.orlaxe.vumo.vumoui.systray.mediwincbcontroller")

SysTrayMediWinCBController::SysTrayMediWinCBController(ApplicationStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
}

void SysTrayMediWinCBController::setAekComLocation(const QString &location)
{
    m_store.dispatch(Actions::setMediWinCBAekComLocation(location));
}

void SysTrayMediWinCBController::installADSwissEZuweisung()
{
    m_store.dispatch(Actions::installADSwissEZuweisung());
}
