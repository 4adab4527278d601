#pragma once

#include "quitpropagationhandler.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class ExternalBrowserManager;
class NotificationService;
class QApplication;
class QSettings;
class QThread;
class ServiceStatus;
class SingleInstance;
namespace VumoUILib {
class Application;
}
namespace VumoSuiteMacos::secretstorage {
class SecretStorageService;
}
namespace updater {
class FeedAutoUpdater;
}

// The objects that start-up creates; they live until the process ends.
struct ApplicationBundle
{
    NotificationService *notificationService = nullptr;
    VumoSuiteMacos::secretstorage::SecretStorageService *secretStorageService = nullptr;
    QuitPropagationHandler quitPropagationHandler;
    QApplication *qApplication = nullptr;
    // Never set: start-up uses a settings object of its own.
    QSettings *settings = nullptr;
    // Never set: the updater is held by the connection to the library.
    updater::FeedAutoUpdater *autoUpdater = nullptr;
    VumoUILib::Application *uiApplication = nullptr;
    // What keeps the local service from working, shown in the tray.
    ServiceStatus *serviceStatus = nullptr;
    // Never set here; termination destroys one if present.
    ExternalBrowserManager *externalBrowserManager = nullptr;
};

// Starts the application in one fixed sequence and routes the URLs of the
// custom scheme ("vumo") to the library.
class AppDelegate
{
public:
    AppDelegate(int &argc, char **argv);
    AppDelegate(const AppDelegate &) = delete;
    AppDelegate &operator=(const AppDelegate &) = delete;

    // The whole life of the application: start-up, then the Qt loop. The
    // result is the process's exit code.
    int run();

    // A URL text of the custom scheme, from a later start or the command line.
    void handleUrlEvent(const QString &text);
    void applicationWillTerminate();

private:
    // False when the process must end (exit code in m_exitCode).
    bool applicationDidFinishLaunching();
    void serveOnSessionBus();
    // A link from a later start or the session bus: to the library, or kept
    // until it is there.
    void takeLink(const QString &text);

    int &m_argc;
    char **m_argv;
    ApplicationBundle *m_applicationBundle = nullptr;
    SingleInstance *m_instance = nullptr;
    // The positional argument: a URL handed over at start.
    QString m_startUrl;
    QStringList m_waitingLinks;
    bool m_takesLinks = false;
    QThread *m_busThread = nullptr;
    int m_exitCode = 0;
};

// The application's command line: options, their texts and the parser.
struct CommandLine
{
    CommandLine();
    QCommandLineParser parser;
    QCommandLineOption language;
    // The link comes on standard input, not on the command line.
    QCommandLineOption linkOnStandardInput;
};

// Prints the help or version text when the command line asks for one and
// tells whether it did; nothing else is started for it.
bool answerInformationRequest(int &argc, char **argv);

void setupLogging();
// The user's log folder: $XDG_STATE_HOME/Vumo (default ~/.local/state/Vumo).
QString logDirectory();
// The executable's directory begins with the install prefix, unless
// VUMO_ALLOW_UNINSTALLED=1.
bool isInstalled();
// A plain, case-sensitive text prefix test.
bool isInstalledIn(const QString &applicationDirectory, const QString &prefix);
// The prefix the application was built for.
QString installPrefix();
void printApplicationInfo();
void loadTranslations(const QString &language);
