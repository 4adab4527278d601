/*
 * Defines the controller's logging category and stores the model context it is given.
 */
#include "contextcontroller.h"

Q_LOGGING_CATEGORY(contextControllerLogging, "ch.orlaxe.vumo-index.contextcontroller")

ContextController::ContextController(ModelContext &modelContext, QObject *parent)
    : QObject(parent), m_modelContext(modelContext)
{
}
