#pragma once

#include "cardcontent.h"
#include "vumoserviceplugin.h"

#include <orlaxe/smartcard/types.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QSharedPointer>

#include <vector>

Q_DECLARE_LOGGING_CATEGORY(vumoPluginLogging)

class CardReader;
class ChunkListener;
class MessageFilter;
class QThread;
class QTimer;

namespace orlaxe {
namespace smartcard {
class R3hwBuilder;
}
} // namespace orlaxe

namespace vumo {
class AbstractR3Api;
}

namespace google {
namespace protobuf {
class Message;
}
} // namespace google

// The device plug-in as the local service sees it: runs the smart-card
// provider and its PC/SC reader manager in a worker thread, registers the
// connected security tokens, turns card events into long-poll answers and
// chunks, and offers the card, reader, token and event routes.
class VumoPlugin : public QObject, public VumoServicePlugin, public CardContentSource
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "ch.orlaxe.vumo-service.vumo")
    Q_INTERFACES(VumoServicePlugin)

public:
    using CardContent = ::CardContent;

    VumoPlugin();
    ~VumoPlugin() override;

    void initialize() override;
    std::vector<http::ControllerStrategy *> getControllers() override;
    void attachChunkService(ChunkService &chunkService) override;
    // Only stops publishing; the bus cannot unregister the listener.
    void detachChunkService(ChunkService &chunkService) override;
    QTranslator *pluginTranslator(const QString &language) override;

    CardContent currentCardContent() const override;
    bool isCardInserted() const override;

    // Null before initialize().
    QSharedPointer<orlaxe::smartcard::Provider> provider() const { return m_provider; }

public slots:
    void cardReaderManagerEvent(QSharedPointer<google::protobuf::Message> message);

private:
    // Ends the reader polling and joins its thread.
    void stopPolling();
    // Run as the application object's destructor begins.
    static void stopPollingOfAll();

    void sendOldCardChunk(const QJsonDocument &event);
    void sendCurrentCardContentUpdate(const QJsonArray &resources);
    void sendMatchingItemsUpdate(const QJsonObject &bundle);

    QSharedPointer<vumo::AbstractR3Api> m_r3Api;
    QThread *m_workerThread = nullptr;
    QSharedPointer<orlaxe::smartcard::Provider> m_provider;
    QSharedPointer<CardReader> m_cardReader;
    QSharedPointer<orlaxe::smartcard::R3hwBuilder> m_r3hwBuilder;
    QTimer *m_refreshTimer = nullptr;
    QSharedPointer<MessageFilter> m_messageFilter;
    // Every listener ever registered: the bus may call each of them.
    std::vector<QSharedPointer<ChunkListener>> m_chunkListeners;
    std::vector<http::ControllerStrategy *> m_controllers;
    ChunkService *m_chunkService = nullptr;
    bool m_cardInserted = false;
    CardContent m_currentCardContent;
};
