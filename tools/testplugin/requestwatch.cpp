// A plug-in of the local service for tests only (never installed), loaded
// before every other one (ServiceProcess gives it a file name that sorts
// first): the service asks it about every request, so it sees each one
// arrive, complete, lose its client and end, and answers nothing else but
//   GET /test/waiting  the requests the service holds open: received
//                      completely, not answered, their client still there,
//                      counted by method and path, as a JSON object:
//                      {"GET /context/<id>/event/": 1}
// A long poll that waits for its context's next change is such a request.
#include "vumoserviceplugin.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QObject>

namespace {

using RequestPtr = QSharedPointer<http::server::Request>;
using ResponsePtr = QSharedPointer<http::server::Response>;
using Method = http::server::Request::HttpMethod;

class ReportController : public http::Controller
{
public:
    explicit ReportController(QByteArray report) : m_report(std::move(report)) {}
    void release() override { delete this; }
    void setRequest(RequestPtr) override {}
    void setResponse(ResponsePtr response) override { m_response = response; }
    void onNewRequest() override
    {
        m_response->setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        m_response->writeHead(200);
        m_response->end(m_report);
    }

private:
    QByteArray m_report;
    ResponsePtr m_response;
};

// A request ends for the watch when it is gone: a controller lets it go once
// it has answered, or when its client left.
class RequestWatch : public QObject, public http::ControllerStrategy
{
public:
    http::Controller *createController(RequestPtr request) override
    {
        if (request->method() == Method::HTTP_GET && request->url().path() == QLatin1String("/test/waiting"))
            return new ReportController(QJsonDocument(waiting()).toJson(QJsonDocument::Compact));

        http::server::Request *watched = request.data();
        const QString method = QString::fromLatin1(QMetaEnum::fromType<Method>().valueToKey(watched->method())).mid(5);
        m_open.insert(watched, {method + QLatin1Char(' ') + watched->url().path(), false});
        connect(watched, &http::server::Request::end, this, [this, watched] {
            const auto found = m_open.find(watched);
            if (found != m_open.end())
                found->complete = true;
        });
        connect(watched, &http::server::Request::aborted, this, [this, watched] { m_open.remove(watched); });
        connect(watched, &QObject::destroyed, this, [this, watched] { m_open.remove(watched); });
        // Another plug-in serves it.
        return nullptr;
    }

private:
    struct Open
    {
        QString key;
        bool complete;
    };

    QJsonObject waiting() const
    {
        QJsonObject counts;
        for (const Open &open : m_open) {
            if (open.complete)
                counts.insert(open.key, counts.value(open.key).toInt() + 1);
        }
        return counts;
    }

    QHash<http::server::Request *, Open> m_open;
};

} // namespace

class RequestWatchPlugin : public QObject, public VumoServicePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VumoServicePlugin_iid)
    Q_INTERFACES(VumoServicePlugin)

public:
    void initialize() override {}
    std::vector<http::ControllerStrategy *> getControllers() override { return {&m_watch}; }
    void attachChunkService(ChunkService &) override {}
    void detachChunkService(ChunkService &) override {}
    QTranslator *pluginTranslator(const QString &) override { return nullptr; }

private:
    RequestWatch m_watch;
};

#include "requestwatch.moc"
