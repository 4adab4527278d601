#pragma once

#include "basecontroller.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(contextCredentialsControllerLogging)

class ChunkService;

// Publishes a context's credentials on the chunk bus: a reset, then one
// chunk per credential. Stores nothing.
class ContextCredentialsController : public BaseController
{
public:
    ContextCredentialsController(ChunkService *chunkService, http::server::Request::HttpMethod method,
                                 const QString &id)
        : m_chunkService(chunkService), m_method(method), m_id(id)
    {
    }
    void onNewRequest() override;

private:
    ChunkService *m_chunkService;
    http::server::Request::HttpMethod m_method;
    QString m_id;
};
