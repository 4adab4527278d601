#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSet>
#include <QSharedPointer>

#include <memory>
#include <stdexcept>
#include <vector>

#include "managedcontrollerstrategy.h"
#include "pluginloader.h"
#include "vumoserviceplugin.h"

class AsyncAppender;
class ConsoleAppender;
class Filter;
class VumoChunkService;

namespace http {
class HttpServer;
namespace server {
class Request;
class Response;
}
} // namespace http

Q_DECLARE_LOGGING_CATEGORY(vumoServiceLogging)

// Thrown by start when it has already logged why; main only ends the process.
class StartError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The local service's application object: logging, the chunk bus, the
// HTTP(S) server, the plug-ins and request routing. Its destructor takes all
// of it down again, plug-ins and log appenders included: nothing of the
// service's is left for the process's exit to tear down.
class VumoLaunchdService : public QCoreApplication
{
    Q_OBJECT

public:
    // argc must outlive the object: QCoreApplication keeps referring to it.
    VumoLaunchdService(int &argc, char **argv);
    ~VumoLaunchdService() override;

    void setSocketDescriptor(qint64 descriptor);
    // The folder of the TLS identity root made, which the service only reads;
    // empty (the default): the service makes its own, as when run from a build.
    void setIdentityDirectory(const QString &directory);
    // Hosts file, settings, CORS filter, server, plug-ins. Throws StartError,
    // having logged why, when root's identity cannot be used.
    void initialize();
    // Throws std::runtime_error when the service cannot listen.
    void start();

    // Two-letter code of the plug-ins' translations for a locale.
    static QString languageCode(const QLocale &locale);

    // Standard error where the journal reads it (see
    // ConsoleAppender::standardErrorIsJournalStream): the category and the
    // message, each line at its level's priority; the journal keeps the time
    // and the level itself. The caller takes ownership.
    static ConsoleAppender *journalStreamAppender();

public slots:
    void onNewRequest(QSharedPointer<http::server::Request> request, QSharedPointer<http::server::Response> response);

    // Controllers handed a request and not yet released or gone.
    int heldControllers() const { return m_heldControllers; }
    // Of those, the ones whose request waits for its answer (long polls).
    int waitingRequests() const { return m_waitingRequests; }

private:
    struct RoutedController;
    void loadPlugins();
    // Deletes the plug-ins' objects in the reverse order of their loading.
    void unloadPlugins();
    void forget(RoutedController &routed);

    http::HttpServer *m_server = nullptr;
    std::vector<PluginLoader<VumoServicePlugin> *> m_loadedPlugins;
    std::vector<ManagedControllerStrategy> m_controllerStrategies;
    std::vector<std::unique_ptr<Filter>> m_filters;
    std::unique_ptr<VumoChunkService> m_chunkService;
    AsyncAppender *m_logWriter = nullptr; // owned by the logger
    qint64 m_socketDescriptor = -1;
    QString m_identityDirectory;
    int m_maxWaitingRequests = 10000;
    int m_heldControllers = 0;
    int m_waitingRequests = 0;
    // Paths no controller took, already told: a client that polls one (for
    // a plug-in this service lacks) fills the log only once.
    QSet<QString> m_unknownPaths;
};
