#pragma once

#include "basecontroller.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(contextControllerLogging)

class ContextService;

// One context: read (GET), merge top-level members (PUT), delete (DELETE).
class ContextController : public BaseController
{
public:
    ContextController(ContextService &contextService, http::server::Request::HttpMethod method, const QString &id)
        : m_contextService(contextService), m_method(method), m_id(id)
    {
    }
    void onNewRequest() override;

private:
    ContextService &m_contextService;
    http::server::Request::HttpMethod m_method;
    QString m_id;
};
