#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(rpcUpdateContextBehaviourLogging)

class ChunkServiceProxy;
class ContextService;

// Merges the body of "vumo-context-rpc-update" into the context "_id", or into
// every context for "*".
class RpcUpdateContextBehaviour : public ChunkBehaviour
{
public:
    RpcUpdateContextBehaviour(ChunkServiceProxy &chunkServiceProxy, ContextService &contextService);
    void onChunk(const QJsonValue &chunk) override;

private:
    ChunkServiceProxy &m_chunkServiceProxy;
    ContextService &m_contextService;
};
