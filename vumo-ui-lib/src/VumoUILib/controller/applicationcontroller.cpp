/*
 * Turns each request into one store action and writes a debug trace just before the dispatch. The
 * slots return nothing, so a caller learns the outcome only by way of the store.
 */
#include "applicationcontroller.h"

#include <VumoUILib/actions.h>
#include <VumoUILib/applicationstore.h>

#include <utility>

Q_LOGGING_CATEGORY(ApplicationControllerLogging, "ch.orlaxe.vumo-index.applicationcontroller")

ApplicationController::ApplicationController(ApplicationStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
}

void ApplicationController::requestServicesConfigurations()
{
    qCDebug(ApplicationControllerLogging) << "Requesting services configurations";
    m_store.dispatch(Actions::requestServicesConfigurations());
}

void ApplicationController::findLoginConfigurations()
{
    qCDebug(ApplicationControllerLogging) << "Finding login configurations";
    m_store.dispatch(Actions::findLoginConfigurations());
}

void ApplicationController::requestLogin(QString name, QString password)
{
    // The trace has to come before the dispatch: the name is moved into the action there and may
    // be empty afterwards.
    qCDebug(ApplicationControllerLogging) << "Requesting login with name" << name;
    m_store.dispatch(Actions::requestLogin(std::move(name), std::move(password)));
}
