#pragma once

#include "chunkservice.h"
#include "http/controllerstrategy.h"

#include <QString>
#include <QtPlugin>

#include <vector>

class QTranslator;

// What the local service calls on each plug-in, once each and in this
// order: initialize, pluginTranslator, getControllers, attachChunkService.
// Any of them may throw std::runtime_error; the plug-in is then reported as
// not loaded. Plug-ins are never unloaded while the service runs.
class VumoServicePlugin
{
public:
    virtual ~VumoServicePlugin() = default;
    virtual void initialize() = 0;
    // Asked in this order for every request; the plug-in keeps ownership.
    virtual std::vector<http::ControllerStrategy *> getControllers() = 0;
    virtual void attachChunkService(ChunkService &chunkService) = 0;
    virtual void detachChunkService(ChunkService &chunkService) = 0;
    // Language is "de", "fr", "it" or "en"; null when there are no
    // translations. The plug-in keeps ownership.
    virtual QTranslator *pluginTranslator(const QString &language) = 0;
};

#define VumoServicePlugin_iid "ch.orlaxe.vumo-service.plugin"
Q_DECLARE_INTERFACE(VumoServicePlugin, VumoServicePlugin_iid)
