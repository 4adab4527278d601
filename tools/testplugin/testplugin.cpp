// Routes:
//   GET  /test/ping    "pong <name>"
//   GET  /test/throw   the controller throws std::runtime_error
//   GET  /test/silent  the controller writes no answer
//   GET  /test/later   answered from the event loop after the controller returned
//   GET  /test/chunks  every chunk seen so far, as a JSON array
//   POST /test/chunks  publishes the body (JSON) on the chunk bus
#include "vumoserviceplugin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <stdexcept>

namespace {

using RequestPtr = QSharedPointer<http::server::Request>;
using ResponsePtr = QSharedPointer<http::server::Response>;
using Method = http::server::Request::HttpMethod;

class PlainController : public http::Controller
{
public:
    using Handler = std::function<void(const RequestPtr &, const ResponsePtr &)>;
    explicit PlainController(Handler handler) : m_handler(std::move(handler)) {}
    void release() override { delete this; }
    void setRequest(RequestPtr request) override { m_request = request; }
    void setResponse(ResponsePtr response) override { m_response = response; }
    void onNewRequest() override { m_handler(m_request, m_response); }

private:
    Handler m_handler;
    RequestPtr m_request;
    ResponsePtr m_response;
};

// A QObject controller: the service leaves its life to it.
class LaterController : public QObject, public http::Controller
{
public:
    void release() override { delete this; }
    void setRequest(RequestPtr request) override { m_request = request; }
    void setResponse(ResponsePtr response) override { m_response = response; }
    void onNewRequest() override
    {
        QTimer::singleShot(50, this, [this] {
            m_response->writeHead(200);
            m_response->end("later");
            deleteLater();
        });
    }

private:
    RequestPtr m_request;
    ResponsePtr m_response;
};

class Route : public http::ControllerStrategy
{
public:
    Route(Method method, QString path, std::function<http::Controller *()> make)
        : m_method(method), m_path(std::move(path)), m_make(std::move(make)) {}
    http::Controller *createController(RequestPtr request) override
    {
        return request->method() == m_method && request->url().path() == m_path ? m_make() : nullptr;
    }

private:
    Method m_method;
    QString m_path;
    std::function<http::Controller *()> m_make;
};

} // namespace

class TestPlugin : public QObject, public VumoServicePlugin, public ChunkUpdateListener
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VumoServicePlugin_iid)
    Q_INTERFACES(VumoServicePlugin)

public:
    void initialize() override
    {
#ifdef TEST_PLUGIN_FAILS
        throw std::runtime_error("Test plug-in refuses to start.");
#endif
        const QByteArray pong = QByteArrayLiteral("pong ") + TEST_PLUGIN_NAME;
        m_routes.push_back(std::make_unique<Route>(Method::HTTP_GET, "/test/ping", [pong] {
            return new PlainController([pong](const RequestPtr &, const ResponsePtr &response) {
                response->writeHead(200);
                response->end(pong);
            });
        }));
        m_routes.push_back(std::make_unique<Route>(Method::HTTP_GET, "/test/throw", [] {
            return new PlainController([](const RequestPtr &, const ResponsePtr &) {
                throw std::runtime_error("Test controller failure.");
            });
        }));
        m_routes.push_back(std::make_unique<Route>(Method::HTTP_GET, "/test/silent", [] {
            return new PlainController([](const RequestPtr &, const ResponsePtr &) {});
        }));
        m_routes.push_back(std::make_unique<Route>(Method::HTTP_GET, "/test/later", [] { return new LaterController; }));
        m_routes.push_back(std::make_unique<Route>(Method::HTTP_GET, "/test/chunks", [this] {
            return new PlainController([this](const RequestPtr &, const ResponsePtr &response) {
                response->setHeader("Content-Type", "application/json");
                response->writeHead(200);
                response->end(QJsonDocument(m_seen).toJson(QJsonDocument::Compact));
            });
        }));
        m_routes.push_back(std::make_unique<Route>(Method::HTTP_POST, "/test/chunks", [this] {
            return new PlainController([this](const RequestPtr &request, const ResponsePtr &response) {
                QJsonParseError error;
                const QJsonDocument document = QJsonDocument::fromJson(request->body(), &error);
                if (error.error != QJsonParseError::NoError || !m_bus)
                    throw std::runtime_error("Chunk must be JSON.");
                m_bus->notifyUpdated(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
                response->writeHead(200);
                response->end();
            });
        }));
    }

    std::vector<http::ControllerStrategy *> getControllers() override
    {
        std::vector<http::ControllerStrategy *> strategies;
        for (const auto &route : m_routes)
            strategies.push_back(route.get());
        return strategies;
    }

    void attachChunkService(ChunkService &chunkService) override
    {
        m_bus = &chunkService;
        chunkService.registerChunkUpdateListener(this);
    }
    void detachChunkService(ChunkService &) override { m_bus = nullptr; }
    QTranslator *pluginTranslator(const QString &) override { return nullptr; }

    void onChunkUpdated(const QJsonValue &chunk) override { m_seen.append(chunk); }

private:
    std::vector<std::unique_ptr<Route>> m_routes;
    ChunkService *m_bus = nullptr;
    QJsonArray m_seen;
};

#include "testplugin.moc"
