#include "vumoplugin.h"

#include "card/cardreader.h"
#include "chunklistener.h"
#include "chunkservice.h"
#include "controller/eventscontrollerstrategy.h"
#include "controller/vumofilter.h"
#include "controller/vumomanagerproxycontrollerstrategy.h"
#include "format/insurancecardtofhir.h"

#include <orlaxe/smartcard/provider.h>
#include <orlaxe/smartcard/r3hwmanager.h>

#include <r3api/r3apiimpl.h>
#include <vumo/objectserializer.h>
#include <vumo/r3apidevice.h>
#include <vumo/vumodirect.h>
#include <vumo/vumomanager.h>

#include <pbjson/pbjson.h>

#include <google/protobuf/message.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <string>
#include <utility>

Q_LOGGING_CATEGORY(vumoPluginLogging, "ch.orlaxe.vumo-service.vumo.vumoplugin")

namespace {

constexpr int tokenRefreshInterval = 10000; // ms

const QString &ownSource()
{
    static const QString source = QStringLiteral("j4-plugin-vumo");
    return source;
}

// The plug-ins whose reader polling runs; all are made and deleted in the
// application's thread.
Q_GLOBAL_STATIC(QVector<VumoPlugin *>, pollingPlugins)

} // namespace

VumoPlugin::VumoPlugin() = default;

VumoPlugin::~VumoPlugin()
{
    // Null within exit, once the list itself is gone.
    if (QVector<VumoPlugin *> *plugins = pollingPlugins()) {
        if (plugins->removeOne(this) && plugins->isEmpty())
            qRemovePostRoutine(&VumoPlugin::stopPollingOfAll);
    }
    for (http::ControllerStrategy *strategy : m_controllers)
        delete strategy;
    m_controllers.clear();
    if (m_workerThread) {
        // The manager and the cards talk to pcscd in the worker thread; they
        // go there before the thread ends. Once it has ended (with the
        // application object), nothing else touches them.
        const auto release = [this] {
            m_r3hwBuilder.reset();
            for (const orlaxe::smartcard::AbstractManagerPtr &manager : m_provider->getManagers())
                m_provider->removeManager(manager);
            m_provider->resetManagers();
        };
        if (m_workerThread->isRunning()) {
            // No pass begins before or after the release.
            m_provider->stop();
            m_workerThread->requestInterruption();
            QMetaObject::invokeMethod(m_provider.data(), release, Qt::BlockingQueuedConnection);
            m_workerThread->quit();
            m_workerThread->wait();
        } else {
            release();
        }
    }
    m_cardReader.reset();
    m_provider.reset();
}

void VumoPlugin::stopPolling()
{
    m_provider->stop();
    // A pass that is due begins no more; one under way ends first.
    m_workerThread->requestInterruption();
    m_workerThread->quit();
    m_workerThread->wait();
}

// The polling reads the settings and talks to pcscd, neither of which may
// happen once the application object is gone. A host that leaves the plug-in
// loaded has it deleted only within exit, long after that.
void VumoPlugin::stopPollingOfAll()
{
    const QVector<VumoPlugin *> plugins = std::exchange(*pollingPlugins(), {});
    for (VumoPlugin *plugin : plugins)
        plugin->stopPolling();
}

void VumoPlugin::initialize()
{
    m_messageFilter = QSharedPointer<VumoFilter>::create(QString());

    m_workerThread = new QThread(this);
    m_provider = QSharedPointer<orlaxe::smartcard::Provider>::create();
    m_provider->moveToThread(m_workerThread);
    m_workerThread->start();
    if (pollingPlugins()->isEmpty())
        qAddPostRoutine(&VumoPlugin::stopPollingOfAll);
    pollingPlugins()->append(this);

    m_cardReader = QSharedPointer<CardReader>::create(m_provider);

    // The token stack, with this token as the prototype of the registry.
    m_r3Api = QSharedPointer<vumo::R3ApiImpl>::create();
    const vumo::DevicePtr device(new vumo::R3ApiDevice(m_r3Api));
    auto *direct = new vumo::VumoDirect(device);
    direct->setObjectSerializer(QSharedPointer<vumo::PbObjectSerializer>::create());
    vumo::VumoPtr token(direct);
    vumo::VumoManager::setup(token);
    const QSharedPointer<vumo::VumoManager> registry = vumo::VumoManager::instance();

    // The builder makes the PC/SC reader manager, which waits up to half a
    // second per polling pass in pcscd; both live in the worker thread so
    // that those waits never hold up the service's requests.
    const QWeakPointer<orlaxe::smartcard::Provider> weakProvider = m_provider.toWeakRef();
    QMetaObject::invokeMethod(
        m_provider.data(),
        [this, registry, weakProvider] {
            m_r3hwBuilder = QSharedPointer<orlaxe::smartcard::R3hwBuilder>::create(registry, weakProvider);
        },
        Qt::BlockingQueuedConnection);

    m_controllers.push_back(
        new VumoManagerProxyControllerStrategy(registry, m_provider, m_cardReader, m_messageFilter));
    m_controllers.push_back(new EventsControllerStrategy(m_provider, m_cardReader, m_messageFilter));

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(tokenRefreshInterval);
    connect(m_refreshTimer, &QTimer::timeout, m_refreshTimer, [] { vumo::VumoManager::instance()->refresh(); });
    // Tokens already plugged in are known before the first request.
    registry->refresh();
    m_refreshTimer->start();

    // After the event strategy's connection, so the long polls hear of an
    // event before its chunks go out.
    connect(m_cardReader.data(), &CardReader::crmEvent, this, &VumoPlugin::cardReaderManagerEvent);
}

std::vector<http::ControllerStrategy *> VumoPlugin::getControllers()
{
    return m_controllers;
}

void VumoPlugin::attachChunkService(ChunkService &chunkService)
{
    auto listener = QSharedPointer<ChunkListener>::create(this, &chunkService);
    m_chunkListeners.push_back(listener);
    m_chunkService = &chunkService;
    chunkService.registerChunkUpdateListener(listener.data());
}

void VumoPlugin::detachChunkService(ChunkService &)
{
    m_chunkService = nullptr;
}

QTranslator *VumoPlugin::pluginTranslator(const QString &)
{
    return nullptr;
}

VumoPlugin::CardContent VumoPlugin::currentCardContent() const
{
    return m_currentCardContent;
}

bool VumoPlugin::isCardInserted() const
{
    return m_cardInserted;
}

void VumoPlugin::cardReaderManagerEvent(QSharedPointer<google::protobuf::Message> message)
{
    if (!message)
        return;
    std::string text;
    pbjson::pb2json(message.data(), text);
    const QJsonDocument event = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (event.isNull())
        return;
    if (!m_chunkService) {
        qCWarning(vumoPluginLogging) << "No chunk service available.";
        return;
    }

    sendOldCardChunk(event);

    const InsuranceCardToFhir converter(QString(), event);
    switch (converter.getEventCode()) {
    case InsuranceCardToFhir::CardInserted: {
        qCDebug(vumoPluginLogging) << "Card inserted.";
        m_cardInserted = true;
        m_currentCardContent = CardContent{converter.getPatient(), converter.getOrganization(),
                                           converter.getCoverage()};
        qCDebug(vumoPluginLogging) << "Send chunk to update currentCardContent.";
        const QJsonObject bundle = converter.getJsonBundle();
        QJsonArray resources;
        for (const QJsonValue &entry : bundle.value(QStringLiteral("entry")).toArray())
            resources.append(entry.toObject().value(QStringLiteral("resource")));
        sendCurrentCardContentUpdate(resources);
        qCDebug(vumoPluginLogging) << "Send chunk to update matching items.";
        sendMatchingItemsUpdate(bundle);
        break;
    }
    case InsuranceCardToFhir::CardRemoved:
        qCDebug(vumoPluginLogging) << "Card removed.";
        m_cardInserted = false;
        m_currentCardContent = CardContent();
        qCDebug(vumoPluginLogging) << "Send chunk to clear currentCardContent.";
        sendCurrentCardContentUpdate(QJsonArray());
        break;
    default:
        qCWarning(vumoPluginLogging) << "Encountered an unknown card state.";
        break;
    }
}

void VumoPlugin::sendOldCardChunk(const QJsonDocument &event)
{
    if (event.isNull())
        return;
    const QJsonObject cardReady = event.object()
                                      .value(QStringLiteral("data")).toObject()
                                      .value(QStringLiteral("card_ready")).toObject();
    QString eventName;
    switch (cardReady.value(QStringLiteral("card_event_type")).toInt()) {
    case 1:
        eventName = QStringLiteral("card-inserted");
        break;
    case 2:
        eventName = QStringLiteral("card-removed");
        break;
    default:
        eventName = QStringLiteral("unknown");
        break;
    }
    const QJsonObject card = cardReady.value(QStringLiteral("card")).toObject();
    const QString readerName =
        card.value(QStringLiteral("reader")).toObject().value(QStringLiteral("name")).toString();
    const QJsonValue adminData = card.value(QStringLiteral("data"))
                                     .toObject()
                                     .value(QStringLiteral("pdc_data"))
                                     .toObject()
                                     .value(QStringLiteral("adminData"));
    if (!m_chunkService)
        return;
    qCDebug(vumoPluginLogging) << "Send chunk object.";
    QJsonObject chunk;
    chunk.insert(QStringLiteral("source"), QStringLiteral("Vumo"));
    chunk.insert(QStringLiteral("version"), QStringLiteral("1.0.0"));
    chunk.insert(QStringLiteral("content"), QStringLiteral("card-admin-content"));
    chunk.insert(QStringLiteral("event"), eventName);
    chunk.insert(QStringLiteral("reader"), readerName);
    chunk.insert(QStringLiteral("data"), adminData.isString() ? adminData : QJsonValue(QJsonValue::Null));
    m_chunkService->notifyUpdated(chunk);
}

void VumoPlugin::sendCurrentCardContentUpdate(const QJsonArray &resources)
{
    QJsonObject body;
    body.insert(QStringLiteral("_id"), QStringLiteral("*"));
    body.insert(QStringLiteral("currentCardContent"), resources);
    QJsonObject chunk;
    chunk.insert(QStringLiteral("exchange"), QStringLiteral("vumo-context-rpc-update"));
    chunk.insert(QStringLiteral("body"), body);
    chunk.insert(QStringLiteral("source"), ownSource());
    m_chunkService->notifyUpdated(chunk);
}

void VumoPlugin::sendMatchingItemsUpdate(const QJsonObject &bundle)
{
    QJsonObject body;
    body.insert(QStringLiteral("matchingItems"), bundle);
    body.insert(QStringLiteral("filter"), QJsonObject());
    QJsonObject chunk;
    chunk.insert(QStringLiteral("exchange"), QStringLiteral("vumo-context-add-matching-items"));
    chunk.insert(QStringLiteral("body"), body);
    chunk.insert(QStringLiteral("source"), ownSource());
    m_chunkService->notifyUpdated(chunk);
}
