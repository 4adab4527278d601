#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>


class ContextService;

// Attaches the Base64 file of "vumo-context-add-file" to a context.
class WriteFileToContextBehaviour : public ChunkBehaviour
{
public:
    explicit WriteFileToContextBehaviour(ContextService &contextService);
    void onChunk(const QJsonValue &chunk) override;

private:
    ContextService &m_contextService;
};
