#include "chunklistener.h"

#include "cardservice.h"
#include "contextservice.h"

void ChunkListener::onChunkUpdated(const QJsonValue &chunk)
{
    m_cardService.pushChunk(chunk);
    m_contextService.pushChunk(chunk);
}
