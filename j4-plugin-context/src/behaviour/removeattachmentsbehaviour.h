#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(removeAttachmentsBehaviourLogging)

class ContextService;

// Removes the files that "vumo-context-attachments-remove" names from a context.
class RemoveAttachmentsBehaviour : public ChunkBehaviour
{
public:
    explicit RemoveAttachmentsBehaviour(ContextService &contextService);
    void onChunk(const QJsonValue &chunk) override;

private:
    ContextService &m_contextService;
};
