/*
 * Serves the dialog that looks up a ZSR number or its name and then adds it to a profile. The
 * lookups return nothing here, and addZsr() uses just the number and name its caller passes, not
 * an earlier lookup's result.
 */
#include "systrayvekacontroller.h"

#include "VumoUILib/actions.h"
#include "VumoUILib/applicationstore.h"

Q_LOGGING_CATEGORY(systrayvekacontrollerLogging, "ch.orlaxe.vumo.vumoui.systray.vekacontroller")

SysTrayVekaController::SysTrayVekaController(ApplicationStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
}

void SysTrayVekaController::addZsr(const QString &profileId, const QString &zsr, const QString &name)
{
    qCDebug(systrayvekacontrollerLogging) << "addZsr() - Add" << zsr << "to profile id" << profileId << ". Name:" << name;
    m_store.dispatch(Actions::addZsrToProfile(profileId, zsr, name));
}

void SysTrayVekaController::findZsrByGln(const QString &gln)
{
    qCDebug(systrayvekacontrollerLogging) << "findZsrByGln() - Find a ZSR for gln" << gln;
    m_store.dispatch(Actions::zsrCredentialDialogGetZsrFromGln(gln));
}

// The second lookup: findZsrByGln() starts from a GLN, this one from a ZSR number that is already
// there.
void SysTrayVekaController::findNamebyZsr(const QString &zsr)
{
    m_store.dispatch(Actions::zsrCredentialDialogGetNameFromZsr(zsr));
}

void SysTrayVekaController::clearZsrDialog()
{
    qCDebug(systrayvekacontrollerLogging) << "clearZsrDialog()";
    m_store.dispatch(Actions::clearZsrDialog());
}

void SysTrayVekaController::deleteProfileCredential(const QString &profileId, const QString &credentialId)
{
    m_store.dispatch(Actions::deleteProfileCredential(profileId, credentialId));
}
