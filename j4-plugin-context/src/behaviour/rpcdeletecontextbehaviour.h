#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(rpcDeleteContextBehaviourLogging)

class ChunkServiceProxy;
class ContextService;

// Deletes the context named by "vumo-context-rpc-delete" and replies with its id.
class RpcDeleteContextBehaviour : public ChunkBehaviour
{
public:
    RpcDeleteContextBehaviour(ChunkServiceProxy &chunkServiceProxy, ContextService &contextService);
    void onChunk(const QJsonValue &chunk) override;

private:
    ChunkServiceProxy &m_chunkServiceProxy;
    ContextService &m_contextService;
};
