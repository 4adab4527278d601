#include "chunkbehaviourfactory.h"

#include "behaviour/addmessagesbehaviour.h"
#include "chunkbehaviour.h"

std::vector<ChunkBehaviour *> ChunkBehaviourFactory::createBehaviours() const
{
    // Of the plug-in's behaviours, only the message intake exists so far.
    return {new AddMessagesBehaviour(m_messageService)};
}
