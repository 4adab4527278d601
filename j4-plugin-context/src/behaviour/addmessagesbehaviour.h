#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(addMessagesBehaviourLogging)

class MessageService;

// Hands the messages of "vumo-context-add-messages" chunks to the message service.
class AddMessagesBehaviour : public ChunkBehaviour
{
public:
    explicit AddMessagesBehaviour(MessageService &messageService);
    void onChunk(const QJsonValue &chunk) override;

private:
    MessageService &m_messageService;
};
