#include "vumolaunchdservice.h"

#include "accesscontrolfilter.h"
#include "etchostsfix.h"
#include "hostfilter.h"
#include "memorytrimmer.h"
#include "servercredentials.h"
#include "vumochunkservice.h"

#include <asyncappender.h>
#include <consoleappender.h>
#include <logger.h>
#include <logvalue.h>
#include <rotatefileappender.h>

#include <orlaxe/system/applicationpaths.h>
#include <orlaxe/system/settings.h>

#include <http/httpserver.h>
#include <http/server/request.h>
#include <http/server/response.h>
#include <https/httpsserver.h>

#include <vumo/version.h>

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLocale>
#include <QMetaEnum>
#include <QPointer>
#include <QTranslator>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(vumoServiceLogging, "ch.orlaxe.vumo-service.vumoservicelaunchd")

using orlaxe::system::ApplicationPaths;
using orlaxe::system::Scope;
using orlaxe::system::Settings;

namespace {

const QString logFormat = QStringLiteral("[%-4T][%t{yyyy-MM-ddTHH:mm:ss.zzz}][%-7l][%k] %m\n");
constexpr int logFileCount = 5;
constexpr qint64 logFileSize = 1048576;
constexpr quint16 defaultPort = 8743;
constexpr int defaultMaxConnections = 1000;
constexpr int defaultMaxWaitingRequests = 10000;
// Unknown paths remembered as told.
constexpr int maxUnknownPaths = 64;

Settings serviceSettings()
{
    return Settings(QCoreApplication::organizationName(), QCoreApplication::applicationName(),
                    Scope::ExecutableDirectory | Scope::SystemConfiguration | Scope::SystemSettings | Scope::UserSettings);
}

// A positive whole number from the settings; the default when absent or not one.
int positiveSetting(const Settings &settings, const QString &key, int fallback)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok && number > 0)
        return number;
    qCWarning(vumoServiceLogging).noquote() << key << "is not a positive number; using" << fallback;
    return fallback;
}

bool listensOnAnyAddress(const Settings &settings)
{
    return settings.value(QStringLiteral("ch.orlaxe.vumo-service/listen.ip")).toString().toLower() == QLatin1String("any");
}

} // namespace

// What routing keeps of a request it handed to a controller, shared by the
// handlers of the request's end and of its abort.
struct VumoLaunchdService::RoutedController
{
    http::Controller *controller;
    // Set for QObject controllers, which end their own lives: null once gone.
    QPointer<QObject> object;
    bool isObject;
    bool released = false; // by routing: the controller must not be touched again
    bool counted = true;   // still in the held (and maybe waiting) count
    bool waiting = false;
};

VumoLaunchdService::VumoLaunchdService(int &argc, char **argv)
    : QCoreApplication(argc, argv)
    , m_chunkService(std::make_unique<VumoChunkService>())
{
    qRegisterMetaType<QSharedPointer<http::server::Request>>("QSharedPointer<http::server::Request>");
    qRegisterMetaType<QSharedPointer<http::server::Response>>("QSharedPointer<http::server::Response>");

    // First, so that every line takes the same way. Under the service
    // manager the journal reads standard error; the log file keeps the whole
    // format.
    ConsoleAppender *console = nullptr;
    if (ConsoleAppender::standardErrorIsJournalStream()) {
        console = journalStreamAppender();
    } else {
        console = new ConsoleAppender;
        console->setFormat(logFormat);
    }
    // Requests log as they go: formatting and writing happen on a thread of
    // their own, never on the request's.
    m_logWriter = new AsyncAppender({console});
    Logger::registerAppender(m_logWriter);
    AsyncAppender::flushOnTerminationSignals();

    qCDebug(vumoServiceLogging) << "Construct VumoLaunchdService...";
    setOrganizationName(QStringLiteral("Orlaxe"));
    setApplicationName(QStringLiteral("Vumo-Service"));
    setApplicationVersion(QStringLiteral(VUMO_VERSION));
    qCDebug(vumoServiceLogging) << "Setup QCoreApplication...";
    qCDebug(vumoServiceLogging) << "Register logger...";

    const QDir logDir = ApplicationPaths::getApplicationPaths(QSettings::SystemScope, ApplicationPaths::LoggingLocation);
    QDir().mkpath(logDir.absolutePath());
    // The log may hold what clients sent: no one but the service reads it.
    QFile::setPermissions(logDir.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto *file = new RotateFileAppender(logDir.absoluteFilePath(QStringLiteral("vumo-service.log")), logFileCount, logFileSize);
    file->setFormat(logFormat);
    m_logWriter->addAppender(file);
    qCDebug(vumoServiceLogging) << "Register file appender...";
    // Which build runs: the same version as the package's and Vumo's.
    qCInfo(vumoServiceLogging).noquote() << "VumoService" << applicationVersion() << "starting.";
}

ConsoleAppender *VumoLaunchdService::journalStreamAppender()
{
    auto *console = new ConsoleAppender;
    console->setFormat(QStringLiteral("[%k] %m\n"));
    console->setPriorityPrefix(true);
    return console;
}

VumoLaunchdService::~VumoLaunchdService()
{
    // What is logged while the service comes apart is written at once.
    m_logWriter->stop();
    // No request reaches a controller of a plug-in that is gone.
    delete m_server;
    m_server = nullptr;
    unloadPlugins();
    m_chunkService.reset();
    m_filters.clear();
    // Left in place, the appenders would be written to while libraries are
    // torn down at exit.
    Logger::removeAllAppenders();
    m_logWriter = nullptr;
}

void VumoLaunchdService::unloadPlugins()
{
    m_controllerStrategies.clear(); // the plug-ins own them
    for (PluginLoader<VumoServicePlugin> *loader : m_loadedPlugins) {
        if (VumoServicePlugin *plugin = loader->getPlugin())
            plugin->detachChunkService(*m_chunkService);
    }
    // Deleted here and not by Qt's library clean-up within exit, after the
    // libraries they use (libpcsclite) have torn themselves down.
    for (auto it = m_loadedPlugins.rbegin(); it != m_loadedPlugins.rend(); ++it) {
        PluginLoader<VumoServicePlugin> *loader = *it;
        const QString name = QFileInfo(loader->fileName()).fileName();
        if (!loader->unload())
            qCWarning(vumoServiceLogging).noquote() << "Plugin" << name << "could not be unloaded:" << loader->errorString();
        delete loader;
        qCDebug(vumoServiceLogging).noquote() << "Unloaded plugin" << name;
    }
    m_loadedPlugins.clear();
}

void VumoLaunchdService::setSocketDescriptor(qint64 descriptor)
{
    m_socketDescriptor = descriptor;
}

void VumoLaunchdService::setIdentityDirectory(const QString &directory)
{
    m_identityDirectory = directory;
}

QString VumoLaunchdService::languageCode(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::German:
    case QLocale::SwissGerman:
    case QLocale::LowGerman:
        return QStringLiteral("de");
    case QLocale::French:
        return QStringLiteral("fr");
    case QLocale::Italian:
        return QStringLiteral("it");
    default:
        return QStringLiteral("en");
    }
}

void VumoLaunchdService::initialize()
{
    // Written by the unit's privileged start-up step; the service may not.
    EtcHostsFix::check();

    const Settings settings = serviceSettings();
    // Requests for another host (DNS rebinding) go first, before CORS.
    m_filters.push_back(std::make_unique<HostFilter>(HostFilter::acceptedHosts(settings, listensOnAnyAddress(settings))));
    m_filters.push_back(std::make_unique<AccessControlFilter>(AccessControlFilter::acceptedDomains(settings)));
    m_maxWaitingRequests = positiveSetting(settings, QStringLiteral("ch.orlaxe.vumo-service/limits.waitingRequests"),
                                           defaultMaxWaitingRequests);

    const QString protocol = settings.value(QStringLiteral("ch.orlaxe.vumo-service/listen.protocol")).toString();
    if (protocol == QLatin1String("http")) {
        m_server = new http::HttpServer(this);
        qCInfo(vumoServiceLogging) << "Created HTTP server.";
    } else if (!m_identityDirectory.isEmpty()) {
        // Root's identity or none: plain HTTP in its place would leave every
        // client refused without a word of why.
        const ServerCredentials credentials(ServerCredentials::identityFiles(m_identityDirectory),
                                            ServerCredentials::Mode::ReadOnly);
        if (credentials.getKey().isNull())
            throw StartError("No usable server identity in " + m_identityDirectory.toStdString());
        const QList<QSslCertificate> chain{credentials.getCert(), credentials.getCaCert()};
        m_server = new https::HttpsServer(chain, credentials.getKey(), this);
        qCInfo(vumoServiceLogging) << "Created HTTPS server.";
    } else {
        const ServerCredentials credentials;
        if (credentials.getKey().isNull()) {
            qCWarning(vumoServiceLogging) << "Impossible to start https server, invalid certificate.";
            m_server = new http::HttpServer(this);
        } else {
            const QList<QSslCertificate> chain{credentials.getCert(), credentials.getCaCert()};
            m_server = new https::HttpsServer(chain, credentials.getKey(), this);
            qCInfo(vumoServiceLogging) << "Created HTTPS server.";
        }
    }

    m_server->setMaxConnections(
        positiveSetting(settings, QStringLiteral("ch.orlaxe.vumo-service/limits.connections"), defaultMaxConnections));

    loadPlugins();
}

void VumoLaunchdService::loadPlugins()
{
    const QDir pluginDir(QFileInfo(applicationFilePath()).path() + QDir::separator() + QStringLiteral("plugins"));
    qCDebug(vumoServiceLogging).noquote() << "Loading plugins from this path" << pluginDir.absolutePath();

    const QLocale locale;
    qCDebug(vumoServiceLogging) << "Current localization: " << locale;
    qCDebug(vumoServiceLogging) << "Localization language preference order: " << locale.uiLanguages();
    qCDebug(vumoServiceLogging).noquote() << "Localization language:"
                                          << QMetaEnum::fromType<QLocale::Language>().valueToKey(locale.language());
    const QString language = languageCode(locale);
    qCDebug(vumoServiceLogging).noquote() << "Language string: " << language;

    const QFileInfoList entries = pluginDir.entryInfoList(
        {QStringLiteral("*.dll"), QStringLiteral("*.dylib"), QStringLiteral("*.so")},
        QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);

    // A plug-in that fails goes at once, its root object deleted.
    const auto discard = [](PluginLoader<VumoServicePlugin> *&loader) {
        loader->unload();
        delete loader;
        loader = nullptr;
    };
    for (const QFileInfo &entry : entries) {
        PluginLoader<VumoServicePlugin> *loader = nullptr;
        try {
            qCDebug(vumoServiceLogging).noquote() << "Loading plugin" << entry.fileName();
            loader = new PluginLoader<VumoServicePlugin>(entry.absoluteFilePath(), this);
            // Its code stays mapped until the process ends, whatever of it
            // (a type, a queued call) is still referred to after the unload.
            loader->setLoadHints(QLibrary::PreventUnloadHint);
            VumoServicePlugin *plugin = loader->getPlugin();
            if (!plugin) {
                qCWarning(vumoServiceLogging).noquote() << "Plugin" << entry.fileName() << "is not matching expected interface."
                                                        << loader->errorString();
                discard(loader);
                continue;
            }

            qCDebug(vumoServiceLogging) << "Initializing plugin.";
            plugin->initialize();

            if (QTranslator *translator = plugin->pluginTranslator(language)) {
                qCDebug(vumoServiceLogging) << "Installing translator from plugin";
                installTranslator(translator);
                qCDebug(vumoServiceLogging) << "Finished installing translator";
            } else {
                qCDebug(vumoServiceLogging) << "Plugin has no translations";
            }

            qCDebug(vumoServiceLogging) << "Adding controllers.";
            m_loadedPlugins.push_back(loader);

            const std::vector<http::ControllerStrategy *> strategies = plugin->getControllers();
            for (http::ControllerStrategy *strategy : strategies)
                m_controllerStrategies.emplace_back(strategy);
            qCDebug(vumoServiceLogging) << strategies.size() << "controllers loaded.";

            qCDebug(vumoServiceLogging) << "Attaching services.";
            plugin->attachChunkService(*m_chunkService);
            qCDebug(vumoServiceLogging) << "Finished attaching services";
        } catch (const std::runtime_error &e) {
            qCWarning(vumoServiceLogging).noquote() << "Plugin" << entry.fileName() << "could not be loaded.";
            qCWarning(vumoServiceLogging).noquote() << e.what();
            if (loader && std::find(m_loadedPlugins.cbegin(), m_loadedPlugins.cend(), loader) == m_loadedPlugins.cend())
                discard(loader);
        }
    }
}

void VumoLaunchdService::start()
{
    QHostAddress address(QHostAddress::LocalHost);
    const Settings settings = serviceSettings();

    const bool anyAddress = listensOnAnyAddress(settings);
    if (anyAddress)
        address = QHostAddress(QHostAddress::Any);

    const QVariant portValue = settings.value(QStringLiteral("ch.orlaxe.vumo-service/listen.port"));
    bool isNumber = true;
    const uint port = portValue.isValid() ? portValue.toString().trimmed().toUInt(&isNumber) : defaultPort;
    if (!isNumber || port == 0 || port > 65535) {
        // Silently listening elsewhere would hide the mistake.
        const QString text = QStringLiteral("Invalid port %1 (listen.port): a number from 1 to 65535 is needed.")
                                 .arg(portValue.toString());
        qCCritical(vumoServiceLogging).noquote() << text;
        throw StartError(text.toStdString());
    }

    connect(m_server, &http::HttpServer::newRequest, this, &VumoLaunchdService::onNewRequest);
    auto *trimmer = new MemoryTrimmer(10000, this);
    connect(m_server, &http::HttpServer::newRequest, trimmer, &MemoryTrimmer::noteActivity);

    bool listening = false;
    if (m_socketDescriptor > 0) {
        qCInfo(vumoServiceLogging) << "Found a socket descriptor. Try to use it.";
        listening = m_server->listen(m_socketDescriptor, address, qint16(port));
    } else {
        qCInfo(vumoServiceLogging) << "Create new socket.";
        listening = m_server->listen(address, quint16(port));
    }
    if (!listening) {
        throw std::runtime_error(QStringLiteral("Failed to start listening on %1:%2: %3")
                                     .arg(address.toString())
                                     .arg(port)
                                     .arg(m_server->serverErrorString())
                                     .toStdString());
    }
    // Only now: a line saying so before a failure would mislead whoever reads the log.
    if (anyAddress)
        qCWarning(vumoServiceLogging) << "VumoService listening on all ips.";
    qCInfo(vumoServiceLogging).noquote() << "VumoService listening on" << address.toString() << ":" << port;
}

void VumoLaunchdService::forget(RoutedController &routed)
{
    if (!routed.counted)
        return;
    routed.counted = false;
    --m_heldControllers;
    if (routed.waiting)
        --m_waitingRequests;
}

void VumoLaunchdService::onNewRequest(QSharedPointer<http::server::Request> request,
                                      QSharedPointer<http::server::Response> response)
{
    for (const std::unique_ptr<Filter> &filter : m_filters) {
        if (!filter->filterProcess(request, response)) {
            qCDebug(vumoServiceLogging) << "Request was handled by filter.";
            return;
        }
    }

    for (const ManagedControllerStrategy &strategy : m_controllerStrategies) {
        http::Controller *controller = strategy.createController(request);
        if (!controller)
            continue;

        auto routed = QSharedPointer<RoutedController>::create();
        routed->controller = controller;
        routed->object = dynamic_cast<QObject *>(controller);
        routed->isObject = routed->object;
        // Only a QObject controller can keep a request waiting (a long poll).
        if (routed->isObject && m_waitingRequests >= m_maxWaitingRequests) {
            qCWarning(vumoServiceLogging).noquote() << "Too many waiting requests; refusing"
                                                    << logvalue::text(request->url().toString(), 256);
            controller->release();
            response->writeHead(503);
            response->end(QByteArrayLiteral("Too many waiting requests."));
            return;
        }

        request->storeBody();
        controller->setRequest(request);
        controller->setResponse(response);
        ++m_heldControllers;
        if (routed->isObject)
            connect(routed->object.data(), &QObject::destroyed, this, [this, routed] { forget(*routed); });

        // Tied to the request: gone, with its reference to the response, when the request is.
        connect(request.data(), &http::server::Request::end, request.data(), [this, routed, response, url = request->url()] {
            http::Controller *controller = routed->controller;
            try {
                controller->onNewRequest();
            } catch (const std::runtime_error &e) {
                qCCritical(vumoServiceLogging).noquote() << e.what();
                response->writeHead(500);
                response->end(QByteArray(e.what()));
            }
            if (!routed->isObject) {
                if (!routed->released) {
                    routed->released = true;
                    controller->release();
                    forget(*routed);
                }
                // A released controller can no longer answer; without this
                // the client would wait for ever on an open connection.
                if (!response->isEnded()) {
                    qCWarning(vumoServiceLogging).noquote() << "Request left unanswered by its controller:"
                                                            << logvalue::text(url.toString(), 256);
                    response->writeHead(204);
                    response->end();
                }
            } else if (routed->object && routed->counted && !response->isEnded()) {
                routed->waiting = true;
                ++m_waitingRequests;
            }
        }, Qt::DirectConnection);

        // The client left (or was cut off) before its answer: whatever the
        // controller holds for it, a partial body or a long poll, goes now.
        connect(request.data(), &http::server::Request::aborted, request.data(), [this, routed, url = request->url()] {
            if (routed->released || (routed->isObject && !routed->object))
                return;
            routed->released = true;
            routed->controller->release();
            forget(*routed);
            qCDebug(vumoServiceLogging).noquote()
                << "Client left before its answer; controller released," << m_heldControllers << "held,"
                << m_waitingRequests << "waiting:" << logvalue::text(url.toString(), 256);
        }, Qt::DirectConnection);
        return;
    }

    // Told once per path; its repeats at debug level. A flood of paths is
    // told path by path, and what is kept of them stays small.
    const QString path = request->url().path();
    if (m_unknownPaths.contains(path)) {
        qCDebug(vumoServiceLogging).noquote() << "No controller found for request"
                                              << logvalue::text(request->url().toString(), 256);
    } else {
        if (m_unknownPaths.size() >= maxUnknownPaths)
            m_unknownPaths.clear();
        m_unknownPaths.insert(path);
        qCWarning(vumoServiceLogging).noquote() << "No controller found for request"
                                                << logvalue::text(request->url().toString(), 256);
    }
    response->writeHead(404);
    response->end(QByteArrayLiteral("Not found."));
}
