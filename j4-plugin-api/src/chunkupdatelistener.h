#pragma once

#include <QJsonValue>

// Receives every chunk published on the service's chunk bus, its own
// included, from the service's event loop. The plug-in owns its listeners
// and keeps them alive while the bus lives; the bus never deletes them.
class ChunkUpdateListener
{
public:
    virtual void onChunkUpdated(const QJsonValue &chunk) = 0;

protected:
    ~ChunkUpdateListener() = default;
};
