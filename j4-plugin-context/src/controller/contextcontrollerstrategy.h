#pragma once

#include "http/controllerstrategy.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QMap>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(contextControllerLogging)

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

    // The context last given to a client of the long poll; clients known by
    // no key share one record. Empty when none was given.
    QJsonObject lastSentContext(const QString &id, const QString &client) const;
    // Also the shared record, so a client seen for the first time starts from it.
    void setLastSentContext(const QString &id, const QString &client, const QJsonObject &context);
    void forgetLastSentContexts(const QString &id) { m_lastSentContexts.remove(id); }

private:
    ContextService &m_contextService;
    MessageService &m_messageService;
    ChunkService *m_chunkService = nullptr;
    QMap<QString, QMap<QString, QJsonObject>> m_lastSentContexts;
};
