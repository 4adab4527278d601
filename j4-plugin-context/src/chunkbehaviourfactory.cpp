#include "chunkbehaviourfactory.h"

#include "chunkbehaviour.h"

std::vector<ChunkBehaviour *> ChunkBehaviourFactory::createBehaviours() const
{
    // No behaviour is built yet: chunks reach the card service only.
    return {};
}
