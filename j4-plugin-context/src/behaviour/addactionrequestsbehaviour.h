#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(addActionRequestsBehavourLogging)

class ContextService;

// Merges the resources of "vumo-context-add-action-requests" into the
// "actionRequests" of every context that the chunk's filter selects.
class AddActionRequestsBehaviour : public ChunkBehaviour
{
public:
    explicit AddActionRequestsBehaviour(ContextService &contextService);
    void onChunk(const QJsonValue &chunk) override;

private:
    ContextService &m_contextService;
};
