#include "vumolaunchdservice.h"

#include "accesscontrolfilter.h"
#include "etchostsfix.h"
#include "memorytrimmer.h"
#include "servercredentials.h"
#include "vumochunkservice.h"

#include <consoleappender.h>
#include <logger.h>
#include <rotatefileappender.h>

#include <orlaxe/system/applicationpaths.h>
#include <orlaxe/system/settings.h>

#include <http/httpserver.h>
#include <http/server/request.h>
#include <http/server/response.h>
#include <https/httpsserver.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMetaEnum>
#include <QTranslator>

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

Settings serviceSettings()
{
    return Settings(QCoreApplication::organizationName(), QCoreApplication::applicationName(),
                    Scope::ExecutableDirectory | Scope::SystemConfiguration | Scope::SystemSettings | Scope::UserSettings);
}

} // namespace

VumoLaunchdService::VumoLaunchdService(int &argc, char **argv)
    : QCoreApplication(argc, argv)
    , m_chunkService(std::make_unique<VumoChunkService>())
{
    qRegisterMetaType<QSharedPointer<http::server::Request>>("QSharedPointer<http::server::Request>");
    qRegisterMetaType<QSharedPointer<http::server::Response>>("QSharedPointer<http::server::Response>");

    qCDebug(vumoServiceLogging) << "Construct VumoLaunchdService...";
    setOrganizationName(QStringLiteral("Orlaxe"));
    setApplicationName(QStringLiteral("Vumo-Service"));
    setApplicationVersion(QStringLiteral("4.1.15"));
    qCDebug(vumoServiceLogging) << "Setup QCoreApplication...";

    auto *console = new ConsoleAppender;
    console->setFormat(logFormat);
    Logger::registerAppender(console);
    qCDebug(vumoServiceLogging) << "Register logger...";

    const QDir logDir = ApplicationPaths::getApplicationPaths(QSettings::SystemScope, ApplicationPaths::LoggingLocation);
    QDir().mkpath(logDir.absolutePath());
    auto *file = new RotateFileAppender(logDir.absoluteFilePath(QStringLiteral("vumo-service.log")), logFileCount, logFileSize);
    file->setFormat(logFormat);
    Logger::registerAppender(file);
    qCDebug(vumoServiceLogging) << "Register file appender...";
}

VumoLaunchdService::~VumoLaunchdService()
{
    m_chunkService.reset();
    m_filters.clear();
    m_controllerStrategies.clear();
    m_loadedPlugins.clear();
}

void VumoLaunchdService::setSocketDescriptor(qint64 descriptor)
{
    m_socketDescriptor = descriptor;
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
    EtcHostsFix::perform();

    const Settings settings = serviceSettings();
    // The filter has a static lifetime: it lives as long as the process.
    m_filters.push_back(new AccessControlFilter(AccessControlFilter::acceptedDomains(settings)));

    const QString protocol = settings.value(QStringLiteral("ch.orlaxe.vumo-service/listen.protocol")).toString();
    if (protocol == QLatin1String("http")) {
        m_server = new http::HttpServer(this);
        qCInfo(vumoServiceLogging) << "Created HTTP server.";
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

    for (const QFileInfo &entry : entries) {
        try {
            qCDebug(vumoServiceLogging).noquote() << "Loading plugin" << entry.fileName();
            auto *loader = new PluginLoader<VumoServicePlugin>(entry.absoluteFilePath(), this);
            VumoServicePlugin *plugin = loader->getPlugin();
            if (!plugin) {
                qCWarning(vumoServiceLogging).noquote() << "Plugin" << entry.fileName() << "is not matching expected interface."
                                                        << loader->errorString();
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
        }
    }
}

void VumoLaunchdService::start()
{
    QHostAddress address(QHostAddress::LocalHost);
    const Settings settings = serviceSettings();

    if (settings.value(QStringLiteral("ch.orlaxe.vumo-service/listen.ip")).toString().toLower() == QLatin1String("any")) {
        address = QHostAddress(QHostAddress::Any);
        qCWarning(vumoServiceLogging) << "VumoService listening on all ips.";
    }

    const QVariant portValue = settings.value(QStringLiteral("ch.orlaxe.vumo-service/listen.port"));
    const uint port = portValue.isValid() ? portValue.toUInt() : defaultPort;
    if (port > 65535) {
        // Silently listening elsewhere would hide the mistake.
        qCCritical(vumoServiceLogging) << "Invalid port " << port;
        throw std::runtime_error(QStringLiteral("Invalid port %1").arg(port).toStdString());
    }

    qCInfo(vumoServiceLogging).noquote() << "VumoService listening on" << address.toString() << ":" << port;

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
        throw std::runtime_error(QStringLiteral("Failed to start listening on %1:%2\n%3(%4)")
                                     .arg(address.toString())
                                     .arg(port)
                                     .arg(m_server->serverError())
                                     .arg(m_server->serverErrorString())
                                     .toStdString());
    }
}

void VumoLaunchdService::onNewRequest(QSharedPointer<http::server::Request> request,
                                      QSharedPointer<http::server::Response> response)
{
    for (Filter *filter : m_filters) {
        if (!filter->filterProcess(request, response)) {
            qCDebug(vumoServiceLogging) << "Request was handled by filter.";
            return;
        }
    }

    for (const ManagedControllerStrategy &strategy : m_controllerStrategies) {
        http::Controller *controller = strategy.createController(request);
        if (!controller)
            continue;

        request->storeBody();
        controller->setRequest(request);
        controller->setResponse(response);
        // Tied to the request: gone, with its reference to the response, when the request is.
        connect(request.data(), &http::server::Request::end, request.data(), [controller, response, url = request->url()] {
            try {
                controller->onNewRequest();
            } catch (const std::runtime_error &e) {
                qCCritical(vumoServiceLogging).noquote() << e.what();
                response->writeHead(500);
                response->end(QByteArray(e.what()));
            }
            if (!dynamic_cast<QObject *>(controller)) {
                controller->release();
                // A released controller can no longer answer; without this
                // the client would wait for ever on an open connection.
                if (!response->isEnded()) {
                    qCWarning(vumoServiceLogging) << "Request left unanswered by its controller:" << url;
                    response->writeHead(204);
                    response->end();
                }
            }
        }, Qt::DirectConnection);
        return;
    }

    qCWarning(vumoServiceLogging) << "No controller found for request" << request->url();
    response->writeHead(404);
    response->end(QByteArrayLiteral("Not found."));
}
