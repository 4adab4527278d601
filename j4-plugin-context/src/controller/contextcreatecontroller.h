#pragma once

#include "basecontroller.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(contextCreateControllerLogging)

class ContextService;

// Creates a context from the posted JSON object under a new id.
class ContextCreateController : public BaseController
{
public:
    explicit ContextCreateController(ContextService &contextService) : m_contextService(contextService) {}
    void onNewRequest() override;

private:
    ContextService &m_contextService;
};
