#pragma once

#include "http/controllerstrategy.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(contextControllerLogging)

class ChunkService;
class ContextService;
class MessageService;

// The context plug-in's route table.
class ContextControllerStrategy : public http::ControllerStrategy
{
public:
    ContextControllerStrategy(ContextService &contextService, MessageService &messageService);

    http::Controller *createController(QSharedPointer<http::server::Request> request) override;

    // Handed to the controllers that publish; null until attached.
    void setChunkService(ChunkService *chunkService) { m_chunkService = chunkService; }
    ChunkService *chunkService() const { return m_chunkService; }

    // The context last given to a client of the long poll; clients known by
    // no key share one record. Empty when none was given.
    QJsonObject lastSentContext(const QString &id, const QString &client) const;
    // Also the shared record, so a client seen for the first time starts from it.
    void setLastSentContext(const QString &id, const QString &client, const QJsonObject &context);
    // True when the context was given to a client and deleted since (and no
    // context is stored under the id again).
    bool wasDeliveredAndDeleted(const QString &id) const { return m_deliveredAndDeleted.contains(id); }

private:
    void contextRemoved(const QString &id);

    ContextService &m_contextService;
    MessageService &m_messageService;
    ChunkService *m_chunkService = nullptr;
    QMap<QString, QMap<QString, QJsonObject>> m_lastSentContexts;
    // The records go with their context; what stays is that it was given
    // out, for a bounded number of deleted contexts, oldest dropped first.
    QSet<QString> m_deliveredAndDeleted;
    QQueue<QString> m_deletionOrder;
    // Ties the connections to the service's signals to this table's life.
    QObject m_connections;
};
