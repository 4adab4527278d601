#pragma once

#include "http/controllerstrategy.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

class ChunkService;
class ContextService;
class MessageService;

// The context plug-in's route table.
class ContextControllerStrategy : public http::ControllerStrategy
{
public:
    ContextControllerStrategy(ContextService &contextService, MessageService &messageService)
        : m_contextService(contextService), m_messageService(messageService)
    {
    }

    http::Controller *createController(QSharedPointer<http::server::Request> request) override;

    // Handed to the controllers that publish; null until attached.
    void setChunkService(ChunkService *chunkService) { m_chunkService = chunkService; }
    ChunkService *chunkService() const { return m_chunkService; }

private:
    ContextService &m_contextService;
    MessageService &m_messageService;
    ChunkService *m_chunkService = nullptr;
};
