#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(rpcCreateContextBehaviourLogging)

class ChunkServiceProxy;
class ContextService;

// Creates a context from the body of "vumo-context-rpc-create" and replies with it.
class RpcCreateContextBehaviour : public ChunkBehaviour
{
public:
    RpcCreateContextBehaviour(ChunkServiceProxy &chunkServiceProxy, ContextService &contextService);
    void onChunk(const QJsonValue &chunk) override;

private:
    ChunkServiceProxy &m_chunkServiceProxy;
    ContextService &m_contextService;
};
