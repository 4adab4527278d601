#pragma once

#include <QJsonValue>

// Reacts to the chunks of the bus. Every behaviour sees every chunk, the
// plug-in's own included, and ignores those that do not concern it.
class ChunkBehaviour
{
public:
    virtual ~ChunkBehaviour() = default;
    virtual void onChunk(const QJsonValue &chunk) = 0;
};
