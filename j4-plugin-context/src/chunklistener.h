#pragma once

#include "chunkupdatelistener.h"

class CardService;
class ContextService;

// The plug-in's ear on the chunk bus: the card service sees each chunk
// first, then the context store's behaviours.
class ChunkListener final : public ChunkUpdateListener
{
public:
    ChunkListener(CardService &cardService, ContextService &contextService)
        : m_cardService(cardService), m_contextService(contextService)
    {
    }
    ~ChunkListener() = default;

    void onChunkUpdated(const QJsonValue &chunk) override;

private:
    CardService &m_cardService;
    ContextService &m_contextService;
};
