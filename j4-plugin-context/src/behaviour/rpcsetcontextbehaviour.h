#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(rpcSetContextBehaviourLogging)

class ChunkServiceProxy;
class ContextService;

// Replaces the context "_id" by the rest of the body of "vumo-context-rpc-set".
class RpcSetContextBehaviour : public ChunkBehaviour
{
public:
    RpcSetContextBehaviour(ChunkServiceProxy &chunkServiceProxy, ContextService &contextService);
    void onChunk(const QJsonValue &chunk) override;

private:
    ChunkServiceProxy &m_chunkServiceProxy;
    ContextService &m_contextService;
};
