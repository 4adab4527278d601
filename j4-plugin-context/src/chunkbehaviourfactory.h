#pragma once

#include <vector>

class CardService;
class ChunkBehaviour;
class ChunkServiceProxy;
class ContextService;
class MessageService;

// Builds the chunk behaviours of the plug-in, in the order they run.
class ChunkBehaviourFactory
{
public:
    ChunkBehaviourFactory(CardService &cardService, ChunkServiceProxy &chunkServiceProxy,
                          ContextService &contextService, MessageService &messageService)
        : m_cardService(cardService)
        , m_chunkServiceProxy(chunkServiceProxy)
        , m_contextService(contextService)
        , m_messageService(messageService)
    {
    }

    // Newly created; the caller takes ownership.
    std::vector<ChunkBehaviour *> createBehaviours() const;

private:
    CardService &m_cardService;
    ChunkServiceProxy &m_chunkServiceProxy;
    ContextService &m_contextService;
    MessageService &m_messageService;
};
