#include "vumoserviceplugin.h"

#include <QJsonObject>
#include <QObject>

namespace {

class EchoController : public http::Controller
{
public:
    void release() override { delete this; }
    void setRequest(QSharedPointer<http::server::Request> request) override { m_request = request; }
    void setResponse(QSharedPointer<http::server::Response> response) override { m_response = response; }
    void onNewRequest() override { m_response->end(m_request->body()); }

private:
    QSharedPointer<http::server::Request> m_request;
    QSharedPointer<http::server::Response> m_response;
};

class SampleStrategy : public http::ControllerStrategy
{
public:
    http::Controller *createController(QSharedPointer<http::server::Request> request) override
    {
        return request->url().path() == QLatin1String("/sample") ? new EchoController : nullptr;
    }
};

class Recorder : public ChunkUpdateListener
{
public:
    void onChunkUpdated(const QJsonValue &) override {}
};

} // namespace

class SamplePlugin : public QObject, public VumoServicePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VumoServicePlugin_iid)
    Q_INTERFACES(VumoServicePlugin)

public:
    void initialize() override { m_initialized = true; }
    std::vector<http::ControllerStrategy *> getControllers() override
    {
        if (!m_initialized)
            return {};
        return {&m_strategy};
    }
    void attachChunkService(ChunkService &chunkService) override
    {
        chunkService.registerChunkUpdateListener(&m_recorder);
        chunkService.notifyUpdated(QJsonObject{{"source", "sample"}});
    }
    void detachChunkService(ChunkService &) override {}
    QTranslator *pluginTranslator(const QString &) override { return nullptr; }

private:
    bool m_initialized = false;
    SampleStrategy m_strategy;
    Recorder m_recorder;
};

#include "sampleplugin.moc"
