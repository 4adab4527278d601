#include "contextformcontroller.h"

Q_LOGGING_CATEGORY(contextFormControllerLogging, "ch.orlaxe.vumo-service.context.controller.form")
