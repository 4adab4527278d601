// Routes:
//   GET  /test/ping    "pong <name>"
//   GET  /test/throw   the controller throws std::runtime_error
//   GET  /test/silent  the controller writes no answer
//   GET  /test/later   answered from the event loop after the controller returned
//   GET  /test/chunks  every chunk seen so far, as a JSON array
//   POST /test/chunks  publishes the body (JSON) on the chunk bus
//   POST /test/script  scripts the answer to one method and path:
//                      {"method": "GET", "path": "/x/", "status": 200,
//                       "headers": {"Content-Type": "..."}, "body": "text",
//                       "delay": milliseconds}; a later script for the same
//                      method and path replaces it
//   GET  /test/requests every request a scripted route received, in order:
//                      {"method", "path", "query", "headers": {lower-case
//                       name: value}, "body"}
//   DELETE /test/script forgets every script and recorded request
// Scripted routes are matched after the fixed ones; they answer exactly what
// they were given, also no Content-Type at all.
#include "vumoserviceplugin.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QObject>
#include <QTimer>

#include <functional>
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

// One scripted answer.
struct Script
{
    int status = 200;
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    int delayMs = 0;
};

// The request headers a scripted route records; the server offers no list
// of them, only look-ups by name.
const QStringList recordedHeaders{
    QStringLiteral("accept"), QStringLiteral("accept-encoding"), QStringLiteral("accept-language"),
    QStringLiteral("authorization"), QStringLiteral("connection"), QStringLiteral("content-length"),
    QStringLiteral("content-type"), QStringLiteral("cookie"), QStringLiteral("expect"), QStringLiteral("host"),
    QStringLiteral("origin"), QStringLiteral("prefer"), QStringLiteral("sec-fetch-site"),
    QStringLiteral("transfer-encoding"), QStringLiteral("user-agent")};

QString methodName(Method method)
{
    // "HTTP_GET" -> "GET"
    return QString::fromLatin1(QMetaEnum::fromType<Method>().valueToKey(method)).mid(5);
}

QJsonObject record(const RequestPtr &request)
{
    QJsonObject headers;
    for (const QString &name : recordedHeaders) {
        const QString value = request->header(name);
        if (!value.isEmpty())
            headers.insert(name, value);
    }
    return QJsonObject{{QStringLiteral("method"), methodName(request->method())},
                       {QStringLiteral("path"), request->url().path()},
                       {QStringLiteral("query"), request->url().query()},
                       {QStringLiteral("headers"), headers},
                       {QStringLiteral("body"), QString::fromUtf8(request->body())}};
}

void answer(const ResponsePtr &response, const Script &script)
{
    for (const auto &header : script.headers)
        response->setHeader(header.first, header.second);
    response->writeHead(script.status);
    response->end(script.body);
}

// Answers from the event loop once the script's delay has passed; the
// service leaves a QObject controller's life to it.
class DelayedController : public QObject, public http::Controller
{
public:
    using Recorder = std::function<void(const RequestPtr &)>;
    DelayedController(Script script, Recorder recorder) : m_script(std::move(script)), m_recorder(std::move(recorder)) {}
    void release() override { delete this; }
    void setRequest(RequestPtr request) override { m_request = request; }
    void setResponse(ResponsePtr response) override { m_response = response; }
    void onNewRequest() override
    {
        // Recorded once the body is in, before the delay.
        m_recorder(m_request);
        m_request.reset();
        QTimer::singleShot(m_script.delayMs, this, [this] {
            answer(m_response, m_script);
            deleteLater();
        });
    }

private:
    Script m_script;
    Recorder m_recorder;
    RequestPtr m_request;
    ResponsePtr m_response;
};

// The script routes and the scripted answers, one strategy.
class ScriptedRoutes : public http::ControllerStrategy
{
public:
    http::Controller *createController(RequestPtr request) override
    {
        const QString path = request->url().path();
        if (path == QLatin1String("/test/script") && request->method() == Method::HTTP_POST) {
            return new PlainController([this](const RequestPtr &received, const ResponsePtr &response) {
                const QJsonDocument document = QJsonDocument::fromJson(received->body());
                if (!document.isObject())
                    throw std::runtime_error("A script must be a JSON object.");
                add(document.object());
                response->writeHead(200);
                response->end();
            });
        }
        if (path == QLatin1String("/test/script") && request->method() == Method::HTTP_DELETE) {
            return new PlainController([this](const RequestPtr &, const ResponsePtr &response) {
                m_scripts.clear();
                m_requests = QJsonArray();
                response->writeHead(200);
                response->end();
            });
        }
        if (path == QLatin1String("/test/requests") && request->method() == Method::HTTP_GET) {
            return new PlainController([this](const RequestPtr &, const ResponsePtr &response) {
                response->setHeader("Content-Type", "application/json");
                response->writeHead(200);
                response->end(QJsonDocument(m_requests).toJson(QJsonDocument::Compact));
            });
        }

        const auto found = m_scripts.constFind(key(methodName(request->method()), path));
        if (found == m_scripts.constEnd())
            return nullptr;
        const Script script = found.value();
        if (script.delayMs > 0)
            return new DelayedController(script, [this](const RequestPtr &received) { m_requests.append(record(received)); });
        return new PlainController([this, script](const RequestPtr &received, const ResponsePtr &response) {
            m_requests.append(record(received));
            answer(response, script);
        });
    }

private:
    void add(const QJsonObject &definition)
    {
        const QString method = definition.value(QStringLiteral("method")).toString().toUpper();
        const QString path = definition.value(QStringLiteral("path")).toString();
        if (method.isEmpty() || !path.startsWith(QLatin1Char('/')))
            throw std::runtime_error("A script needs a method and a path.");
        Script script;
        script.status = definition.value(QStringLiteral("status")).toInt(200);
        const QJsonObject headers = definition.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            script.headers.append(qMakePair(it.key(), it.value().toString()));
        script.body = definition.value(QStringLiteral("body")).toString().toUtf8();
        script.delayMs = qMax(0, definition.value(QStringLiteral("delay")).toInt());
        m_scripts.insert(key(method, path), script);
    }

    static QString key(const QString &method, const QString &path) { return method + QLatin1Char(' ') + path; }

    QHash<QString, Script> m_scripts;
    QJsonArray m_requests;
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
        strategies.push_back(&m_scripted);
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
    ScriptedRoutes m_scripted;
    ChunkService *m_bus = nullptr;
    QJsonArray m_seen;
};

#include "testplugin.moc"
