#pragma once

#include "chunkupdatelistener.h"

#include <QJsonValue>

// The chunk bus as the service hands it to a plug-in: the only channel
// between plug-ins. Main thread only. Owned by the service.
class ChunkService
{
public:
    // Returns at once; every listener receives the chunk later, in
    // publishing order.
    virtual void notifyUpdated(const QJsonValue &chunk) = 0;
    // A listener registered twice still receives each chunk once.
    virtual void registerChunkUpdateListener(ChunkUpdateListener *listener) = 0;

protected:
    ~ChunkService() = default;
};
