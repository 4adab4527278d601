#include "vumochunkservice.h"

#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(vumoChunkServiceLogging, "ch.orlaxe.vumo-service.chunkservice")

VumoChunkService::VumoChunkService() = default;

VumoChunkService::~VumoChunkService() = default;

void VumoChunkService::registerChunkUpdateListener(ChunkUpdateListener *listener)
{
    if (std::find(m_listeners.cbegin(), m_listeners.cend(), listener) != m_listeners.cend()) {
        qCDebug(vumoChunkServiceLogging) << "Tried to register but listener is already in list.";
        return;
    }
    m_listeners.push_back(listener);
    qCDebug(vumoChunkServiceLogging) << "Registered new chunk listener.";
}

void VumoChunkService::notifyUpdated(const QJsonValue &chunk)
{
    m_pending.push_back(chunk);
    QTimer::singleShot(0, Qt::PreciseTimer, &m_context, [this] { deliverNext(); });
}

void VumoChunkService::deliverNext()
{
    if (m_delivering) {
        // A listener turned the event loop; this chunk follows the current
        // delivery instead of running inside it.
        ++m_deferred;
        return;
    }
    m_delivering = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_delivering};

    while (!m_pending.empty()) {
        const QJsonValue chunk = m_pending.front();
        m_pending.pop_front();
        // Listeners registered from now on wait for the next delivery.
        const std::vector<ChunkUpdateListener *> listeners = m_listeners;
        for (ChunkUpdateListener *listener : listeners)
            listener->onChunkUpdated(chunk);
        if (m_deferred == 0)
            break;
        --m_deferred;
    }
}
