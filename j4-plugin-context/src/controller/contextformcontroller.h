#pragma once

#include "basecontroller.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(contextFormControllerLogging)

class ContextService;

// The form route: taken, and left without an answer.
class ContextFormController : public BaseController
{
public:
    ContextFormController(ContextService &contextService, const QString &id)
        : m_contextService(contextService), m_id(id)
    {
    }
    void onNewRequest() override {}

private:
    ContextService &m_contextService;
    QString m_id;
};
