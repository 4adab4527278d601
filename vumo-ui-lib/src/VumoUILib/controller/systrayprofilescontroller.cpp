/*
 * Passes profile edits to the store without checking or keeping them.
 */
#include "systrayprofilescontroller.h"

#include "VumoUILib/actions.h"
#include "VumoUILib/applicationstore.h"

SysTrayProfilesController::SysTrayProfilesController(ApplicationStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
}

void SysTrayProfilesController::deleteProfile(const QString &id)
{
    m_store.dispatch(Actions::deleteProfileById(id));
}

void SysTrayProfilesController::createProfile(const QString &gln, const QString &name)
{
    m_store.dispatch(Actions::createProfile(gln, name));
}

// Takes the id and the new name only, so a rename can't change the GLN that createProfile() was
// given.
void SysTrayProfilesController::updateProfile(const QString &id, const QString &name)
{
    m_store.dispatch(Actions::updateProfileName(id, name));
}

void SysTrayProfilesController::setProfileAsDefault(const QString &id)
{
    m_store.dispatch(Actions::setProfileDefault(id));
}
