#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(addMatchingItemsBehavourLogging)

class ContextService;

// Merges the resources of "vumo-context-add-matching-items" into the
// "matchingItems" of every context that the chunk's filter selects.
class AddMatchingItemsBehaviour : public ChunkBehaviour
{
public:
    explicit AddMatchingItemsBehaviour(ContextService &contextService);
    void onChunk(const QJsonValue &chunk) override;

private:
    ContextService &m_contextService;
};
