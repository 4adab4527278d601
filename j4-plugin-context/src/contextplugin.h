#pragma once

#include "vumoserviceplugin.h"

#include <QLoggingCategory>
#include <QObject>

#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(contextPluginLogging)

class CardService;
class ChunkListener;
class ChunkServiceProxy;
class ContextControllerStrategy;
class ContextService;
class FileService;
class MessageService;

// The context plug-in as the local service sees it: builds and owns the
// plug-in's services and its route table, and connects them to the bus.
class ContextPlugin : public QObject, public VumoServicePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "ch.orlaxe.vumo-service.context")
    Q_INTERFACES(VumoServicePlugin)

public:
    ContextPlugin();
    ~ContextPlugin() override;

    void initialize() override;
    std::vector<http::ControllerStrategy *> getControllers() override;
    void attachChunkService(ChunkService &chunkService) override;
    // Only stops publishing; the bus cannot unregister the listener.
    void detachChunkService(ChunkService &chunkService) override;
    QTranslator *pluginTranslator(const QString &language) override;

    // Null before initialize().
    ContextService *contextService() const { return m_contextService.get(); }
    MessageService *messageService() const { return m_messageService.get(); }
    CardService *cardService() const { return m_cardService.get(); }

private:
    // Released in reverse order.
    std::vector<http::ControllerStrategy *> m_controllers;
    std::unique_ptr<ContextControllerStrategy> m_strategy;
    std::unique_ptr<CardService> m_cardService;
    std::unique_ptr<ContextService> m_contextService;
    std::unique_ptr<MessageService> m_messageService;
    std::unique_ptr<ChunkListener> m_chunkListener;
    std::unique_ptr<ChunkServiceProxy> m_chunkServiceProxy;
    std::unique_ptr<FileService> m_fileService;
};
