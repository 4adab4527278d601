#include "contextplugin.h"

#include "cardservice.h"
#include "chunkbehaviour.h"
#include "chunkbehaviourfactory.h"
#include "chunklistener.h"
#include "chunkserviceproxy.h"
#include "contextservice.h"
#include "controller/contextcontrollerstrategy.h"
#include "fileservice.h"
#include "messageservice.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimer>

#include <orlaxe/system/settings.h>

Q_LOGGING_CATEGORY(contextPluginLogging, "ch.orlaxe.vumo-service.context")

namespace {
constexpr int defaultValuesDelay = 5000;
}

ContextPlugin::ContextPlugin() = default;
ContextPlugin::~ContextPlugin() = default;

void ContextPlugin::initialize()
{
    m_cardService = std::make_unique<CardService>();
    m_chunkServiceProxy = std::make_unique<ChunkServiceProxy>();
    m_fileService = std::make_unique<FileService>();
    m_contextService = std::make_unique<ContextService>(*m_chunkServiceProxy, *m_fileService);
    m_messageService = std::make_unique<MessageService>();
    m_contextService->setBehaviours(
        ChunkBehaviourFactory(*m_cardService, *m_chunkServiceProxy, *m_contextService, *m_messageService)
            .createBehaviours());
    m_strategy = std::make_unique<ContextControllerStrategy>(*m_contextService, *m_messageService);
    m_controllers.push_back(m_strategy.get());
    m_chunkListener = std::make_unique<ChunkListener>(*m_cardService, *m_contextService);

    const orlaxe::system::Settings settings(QCoreApplication::organizationName(), QCoreApplication::applicationName(),
                                            orlaxe::system::Scope::ExecutableDirectory
                                                | orlaxe::system::Scope::SystemConfiguration
                                                | orlaxe::system::Scope::SystemSettings
                                                | orlaxe::system::Scope::UserSettings);
    if (settings.value(QStringLiteral("ch.orlaxe.vumo-service.context/defaultValues")).toBool()) {
        QTimer::singleShot(defaultValuesDelay, this, [this] {
            const QString id;
            qCInfo(contextPluginLogging) << "Loading default value" << id;
            m_contextService->setContext(id, QJsonObject());
        });
    }
}

std::vector<http::ControllerStrategy *> ContextPlugin::getControllers()
{
    return m_controllers;
}

void ContextPlugin::attachChunkService(ChunkService &chunkService)
{
    m_chunkServiceProxy->setChunkService(&chunkService);
    m_strategy->setChunkService(&chunkService);
    chunkService.registerChunkUpdateListener(m_chunkListener.get());
}

void ContextPlugin::detachChunkService(ChunkService &)
{
    if (m_chunkServiceProxy)
        m_chunkServiceProxy->setChunkService(nullptr);
}

QTranslator *ContextPlugin::pluginTranslator(const QString &)
{
    return nullptr;
}
