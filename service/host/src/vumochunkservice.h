#pragma once

#include "chunkservice.h"

#include <QJsonValue>
#include <QLoggingCategory>
#include <QObject>

#include <deque>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(vumoChunkServiceLogging)

// The chunk bus between the plug-ins. Each published chunk is delivered
// from the event loop, one delivery per chunk in publishing order, to every
// listener in registration order, the publisher's own included. Deliveries
// never nest: a chunk published by a listener waits for the current
// delivery to finish. Main thread only.
class VumoChunkService final : public ChunkService
{
public:
    VumoChunkService();
    ~VumoChunkService();
    VumoChunkService(const VumoChunkService &) = delete;
    VumoChunkService &operator=(const VumoChunkService &) = delete;

    void notifyUpdated(const QJsonValue &chunk) override;
    void registerChunkUpdateListener(ChunkUpdateListener *listener) override;

private:
    void deliverNext();

    std::vector<ChunkUpdateListener *> m_listeners; // not owned
    std::deque<QJsonValue> m_pending;
    int m_deferred = 0;
    bool m_delivering = false;
    // Scheduled deliveries are tied to it, so none runs after the bus is gone.
    QObject m_context;
};
