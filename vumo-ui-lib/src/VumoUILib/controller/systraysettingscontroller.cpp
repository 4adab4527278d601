/*
 * Sends each changed setting to the store and remembers none of them, so the current values can't
 * be asked for here.
 */
#include "systraysettingscontroller.h"

#include "VumoUILib/actions.h"
#include "VumoUILib/applicationstore.h"

Q_LOGGING_CATEGORY(systraySettingsControllerLogging, "ch.orlaxe.vumo.vumoui.systraysettingscontroller")

SysTraySettingsController::SysTraySettingsController(ApplicationStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
}

// The switches carry the wanted value rather than a toggle, so calling twice with true asks for
// the same setting twice and does not flip it back.
void SysTraySettingsController::setOpenPatientOnCard(bool openPatientOnCard)
{
    m_store.dispatch(Actions::setOpenPatientOnCard(openPatientOnCard));
}

void SysTraySettingsController::setOpenSearchBarOnCard(bool openSearchBarOnCard)
{
    m_store.dispatch(Actions::setOpenSearchBarOnCard(openSearchBarOnCard));
}

void SysTraySettingsController::setWriteVekaNumberToKeyboardOnCard(bool writeVekaNumberToKeyboardOnCard)
{
    m_store.dispatch(Actions::setWriteVekaNumberToKeyboardOnCard(writeVekaNumberToKeyboardOnCard));
}

void SysTraySettingsController::setNotificationsEnabled(bool notificationsEnabled)
{
    m_store.dispatch(Actions::setNotificationsEnabled(notificationsEnabled));
}

// The proxy choice is made by which of the two slots is called; neither carries an argument.
void SysTraySettingsController::useSystemProxy()
{
    m_store.dispatch(Actions::useSystemProxy());
}

void SysTraySettingsController::useNoProxy()
{
    m_store.dispatch(Actions::useNoProxy());
}

void SysTraySettingsController::checkForUpdates()
{
    qCDebug(systraySettingsControllerLogging) << "Check for updates...";
    m_store.dispatch(Actions::checkForUpdates());
}
