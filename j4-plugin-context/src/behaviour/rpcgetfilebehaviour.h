#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(rpcGetFileContextBehaviourLogging)

class ChunkServiceProxy;
class ContextService;
namespace domain {
class DocumentReference;
}

// Answers "vumo-context-rpc-get-files" with the attachment entries of a context
// that fit a DocumentReference pattern, each with its file in Base64.
class RpcGetFileBehaviour : public ChunkBehaviour
{
public:
    RpcGetFileBehaviour(ChunkServiceProxy &chunkServiceProxy, ContextService &contextService);
    void onChunk(const QJsonValue &chunk) override;

    // Whether the candidate fits the pattern; empty fields of the pattern
    // constrain nothing.
    static bool fitsReference(const domain::DocumentReference &candidate, const domain::DocumentReference &pattern);

private:
    ChunkServiceProxy &m_chunkServiceProxy;
    ContextService &m_contextService;
};
