#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(NewContextBehaviourLogging)

class ContextService;

// Stores the context of a "new-context" event chunk under a new id.
class NewContextBehaviour : public ChunkBehaviour
{
public:
    explicit NewContextBehaviour(ContextService &contextService);
    void onChunk(const QJsonValue &chunk) override;

private:
    ContextService &m_contextService;
};
