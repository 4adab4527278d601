#pragma once

#include "chunkupdatelistener.h"

class CardContentSource;
class ChunkService;

// Answers the context plug-in's context changes, while a card is inserted,
// with the card's Patient as matching item and a filter made of the
// context's patient and search input. Ignores every other chunk.
class ChunkListener : public ChunkUpdateListener
{
public:
    // Neither is owned; both must outlive the listener's registration.
    ChunkListener(CardContentSource *plugin, ChunkService *chunkService);
    virtual ~ChunkListener();

    void onChunkUpdated(const QJsonValue &chunk) override;

private:
    CardContentSource *const m_plugin;
    ChunkService *const m_chunkService;
};
