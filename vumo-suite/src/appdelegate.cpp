#include "appdelegate.h"

#include "applicationservice.h"
#include "browsertrust.h"
#include "executablewatch.h"
#include "externalbrowsermanager.h"
#include "installcheck.h"
#include "keyboardemulator.h"
#include "logging.h"
#include "notificationservice.h"
#include "privilegedhelper.h"
#include "secretstorage.h"
#include "servicestartretry.h"
#include "servicestatus.h"
#include "settingscheck.h"
#include "singleinstance.h"
#include "systemfile.h"

#include <VumoUILib/application.h>
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/resources.h>
#include <VumoUILib/util/personallog.h>
#include <VumoUILib/webservice/localservice.h>
#include <helpershared.h>
#include <journalappender.h>
#include <logger.h>
#include <rotatefileappender.h>
#include <updater/feedautoupdater.h>
#include <vumo/version.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

#ifndef VUMO_INSTALL_PREFIX
#error "VUMO_INSTALL_PREFIX must name the prefix the application is installed under"
#endif

namespace {

// The sign-in's return carries a one-time authorisation code: never in the log.
QString withCodeMasked(const QString &text)
{
    const int queryStart = text.indexOf(QLatin1Char('?'));
    if (queryStart < 0)
        return text;
    QStringList parts = text.mid(queryStart + 1).split(QLatin1Char('&'));
    for (QString &part : parts) {
        if (part.startsWith(QLatin1String("code=")) && part.size() > 5)
            part = QStringLiteral("code=***");
    }
    return text.left(queryStart + 1) + parts.join(QLatin1Char('&'));
}

const QString customUrlScheme = QStringLiteral("vumo");

// Qt's own options that take a value: their values are no URL.
bool takesValue(const QByteArray &option)
{
    static const QList<QByteArray> options{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                           "-style", "-stylesheet", "-display", "-geometry", "-title",
                                           "-session", "-name", "-qwindowgeometry", "-qwindowtitle",
                                           "-qwindowicon", "-language"};
    const QByteArray single = option.startsWith("--") ? option.mid(1) : option;
    return options.contains(single);
}

// Where the positional argument stands on the command line, read before the
// Qt application exists; -1 when there is none.
int positionalIndex(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            return i + 1 < argc ? i + 1 : -1;
        if (argument.startsWith('-')) {
            if (takesValue(argument))
                ++i;
            continue;
        }
        return i;
    }
    return -1;
}

// The positional argument, wiped from the process's command line: a link may
// carry a one-time code, and every local user can read /proc/<pid>/cmdline.
QString takePositionalArgument(int argc, char **argv)
{
    const int index = positionalIndex(argc, argv);
    if (index < 0)
        return QString();
    const QString text = QString::fromLocal8Bit(argv[index]);
    memset(argv[index], 0, strlen(argv[index]));
    return text;
}

// Whether the link comes on standard input ("--link-stdin" before any "--"),
// read before the Qt application exists.
bool linkOnStandardInput(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            return false;
        if (argument == "--link-stdin")
            return true;
        if (takesValue(argument))
            ++i;
    }
    return false;
}

// Standard input to its end, without a last line break: the link of a
// launcher that keeps it off every command line. False when it is too long
// for a link or cannot be read.
bool readLinkFromStandardInput(QString *text)
{
    constexpr qsizetype limit = 65536;
    QByteArray link;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        link.append(buffer, got);
        if (link.size() > limit)
            return false;
    }
    if (link.endsWith('\n'))
        link.chop(1);
    // As far as a command line would carry it.
    const int end = link.indexOf('\0');
    if (end >= 0)
        link.truncate(end);
    *text = QString::fromLocal8Bit(link);
    return true;
}

// Qt's own options without a value: the Qt application takes them off the
// command line before the parser sees it.
bool isQtFlag(const QByteArray &option)
{
    static const QList<QByteArray> flags{"-reverse", "-nograb", "-dograb", "-sync", "-widgetcount",
                                         "-testability"};
    const QByteArray single = option.startsWith("--") ? option.mid(1) : option;
    return flags.contains(single);
}

// The command line as the parser sees it once the Qt application has taken
// its own options off.
QStringList commandLineWithoutQtOptions(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--") {
            for (; i < argc; ++i)
                arguments << QString::fromLocal8Bit(argv[i]);
            break;
        }
        if (i > 0 && takesValue(argument)) {
            ++i;
            continue;
        }
        if (i > 0 && isQtFlag(argument))
            continue;
        arguments << QString::fromLocal8Bit(argument);
    }
    return arguments;
}

} // namespace

CommandLine::CommandLine()
    : language(QStringLiteral("language"), QStringLiteral("Select UI language"), QStringLiteral("language"))
    , linkOnStandardInput(QStringLiteral("link-stdin"), QStringLiteral("Read the \"vumo\" link from standard input."))
{
    parser.setApplicationDescription(QStringLiteral("Vumo Suite"));
    parser.addVersionOption();
    parser.addHelpOption();
    parser.addOption(language);
    parser.addOption(linkOnStandardInput);
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("A \"vumo\" link to open."),
                                 QStringLiteral("[url]"));
}

bool answerInformationRequest(int &argc, char **argv)
{
    CommandLine commandLine;
    // Errors are the full start's to report; only the two requests count here.
    commandLine.parser.parse(commandLineWithoutQtOptions(argc, argv));
    const bool version = commandLine.parser.isSet(QStringLiteral("version"));
    const bool help = commandLine.parser.isSet(QStringLiteral("help"))
                      || commandLine.parser.isSet(QStringLiteral("help-all"));
    if (!version && !help)
        return false;

    // The help text names the program as started; no window system needed.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VUMO_VERSION));
    // Version first, as the parser's own handling does.
    const QString text = version ? QCoreApplication::applicationName() + QLatin1Char(' ')
                                       + QCoreApplication::applicationVersion() + QLatin1Char('\n')
                                 : commandLine.parser.helpText();
    fputs(qPrintable(text), stdout);
    fflush(stdout);
    return true;
}

AppDelegate::AppDelegate(int &argc, char **argv)
    : m_argc(argc)
    , m_argv(argv)
{
}

int AppDelegate::run()
{
    if (!applicationDidFinishLaunching())
        return m_exitCode;
    // The library takes links from now on: the one of the command line
    // first, then those that came meanwhile, each once the loop runs.
    QStringList links = m_waitingLinks;
    if (!m_startUrl.isEmpty())
        links.prepend(m_startUrl);
    m_waitingLinks.clear();
    m_takesLinks = true;
    for (const QString &text : qAsConst(links))
        QTimer::singleShot(0, m_applicationBundle->qApplication, [this, text] { handleUrlEvent(text); });
    return QApplication::exec();
}

bool AppDelegate::applicationDidFinishLaunching()
{
    // Help and version answer at once: beside a running instance and
    // without a window system.
    if (answerInformationRequest(m_argc, m_argv)) {
        m_exitCode = 0;
        return false;
    }

    // 1. URL events: one instance per user; a later start hands its URL over.
    QString text = takePositionalArgument(m_argc, m_argv);
    if (linkOnStandardInput(m_argc, m_argv)) {
        if (!text.isEmpty()) {
            fprintf(stderr, "A link both given and on standard input.\n");
            m_exitCode = 2;
            return false;
        }
        if (!readLinkFromStandardInput(&text)) {
            fprintf(stderr, "No link could be read from standard input.\n");
            m_exitCode = 2;
            return false;
        }
    }
    m_instance = new SingleInstance;
    if (!m_instance->tryLock()) {
        m_exitCode = 0;
        if (!text.isEmpty() && !SingleInstance::handOver(SingleInstance::defaultDirectory(), text)) {
            fprintf(stderr, "Vumo is running but did not take the URL.\n");
            m_exitCode = 1;
        }
        return false;
    }

    // 2.
    m_applicationBundle = new ApplicationBundle;

    // 3.
    setupLogging();

    // 4. Desktop notifications cannot start a program here.
    auto *notificationService = new NotificationService;
    notifications::UserNotification launchNotification;
    if (notificationService->parseLaunchNotification(&launchNotification))
        qCInfo(mainLogging) << "Application was started by a notification";
    else
        qCInfo(mainLogging) << "Application started normally";

    // 5.
    qInitResources_ui();
    qInitResources_certificate();

    // 6.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // 7.
    m_applicationBundle->qApplication = new QApplication(m_argc, m_argv);
    m_instance->setParent(m_applicationBundle->qApplication);
    QObject::connect(m_instance, &SingleInstance::received, m_applicationBundle->qApplication,
                     [this](const QString &text) { takeLink(text); });
    m_instance->listen();
    QObject::connect(m_applicationBundle->qApplication, &QCoreApplication::aboutToQuit,
                     [this] { applicationWillTerminate(); });
    serveOnSessionBus();

    // 8.
    QCoreApplication::setOrganizationDomain(VumoUILib::buildconstants::organizationDomain());
    QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VUMO_VERSION));

    // 9.
    if (!isInstalled()) {
        qCWarning(mainLogging) << "Application is not installed. Path:" << QCoreApplication::applicationDirPath();
        QMessageBox box(QMessageBox::Information, QStringLiteral("Vumo Warning"),
                        QStringLiteral("Vumo needs to be installed to function properly.\nPlease install Vumo into %1.")
                            .arg(installPrefix()),
                        QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::NoButton);
        box.exec();
        // The loop never ran: the termination is reported here.
        applicationWillTerminate();
        m_exitCode = 0;
        return false;
    }

    // 10.
    CommandLine commandLine;
    QCommandLineParser &parser = commandLine.parser;
    const QCommandLineOption &languageOption = commandLine.language;
    parser.process(*m_applicationBundle->qApplication);
    // The link was read, and wiped from the command line, in step 1 (or read
    // from standard input).
    m_startUrl = text;

    // 11.
    printApplicationInfo();
    // 12.
    loadAutostartAgent();

    // 13.
    QSettings settings;
    fixAppSettings(settings);

    // 14. The feed comes from the settings fixed at installation.
    auto *autoUpdater = new updater::FeedAutoUpdater(QString(), installSettingsFilePath());

    // 15.
    loadTranslations(parser.value(languageOption));

    // 16. - 19.
    auto *serviceStatus = new ServiceStatus(m_applicationBundle->qApplication);
    m_applicationBundle->serviceStatus = serviceStatus;
    loadHelperDaemon();
    fixHostsFile();
    const bool serviceSettingsChanged = fixServiceSettingsFile();
    const QString host = settings.value(QStringLiteral("vumoservice/host"), QStringLiteral("localhost")).toString();
    const QString port = settings.value(QStringLiteral("vumoservice/port"), QStringLiteral("8743")).toString();
    // From here on an outage of the service, whatever its cause, is asked
    // to heal for as long as Vumo runs, and the tray tells it.
    const StartAnswer startUpAnswer = loadServiceDaemon(host, port, serviceSettingsChanged);
    // The service as the library reaches it: its address, name and trust.
    const bool tls = webservice::localServiceProtocol() == QLatin1String("https");
    auto *probe = new ServiceProbe(webservice::localServiceHost(), quint16(webservice::localServicePort()), tls);
    auto *retry = new ServiceStartRetry(probe, ServiceStartRetry::helperAsk(vumosuite::serviceLabel()), serviceStatus,
                                        port.toUShort(), nullptr, m_applicationBundle->qApplication);
    // Without the helper's group nothing the helper does can be done for
    // this user: the user is told once for each run of refusals, with what to do.
    QObject::connect(retry, &ServiceStartRetry::refusedAccess, notificationService, [notificationService] {
        qCInfo(mainLogging).noquote() << "Notice to the user:" << helperAccessNoticeTitle();
        notificationService->deliverNotice(QStringLiteral("ch.orlaxe.vumo.helper-access"), helperAccessNoticeTitle(),
                                           helperAccessNotice());
    });
    // What the refusal kept start-up from repairing is done once the helper serves this user.
    auto repairsSkipped = std::make_shared<bool>(helperRefusedAccess());
    QObject::connect(retry, &ServiceStartRetry::servedAgain, retry, [repairsSkipped, host, port] {
        if (!*repairsSkipped)
            return;
        *repairsSkipped = false;
        qCInfo(mainLogging) << "The helper serves this user now: the start-up's repairs are done.";
        fixHostsFile();
        loadServiceDaemon(host, port, fixServiceSettingsFile());
    });
    retry->begin(helperRefusedAccess() ? StartAnswer::Refused : startUpAnswer);

    // An upgrade replaces the installed executable while this process runs
    // on as the former build: the user is asked once to restart it.
    if (watchesItsExecutable(QCoreApplication::applicationDirPath(), installPrefix())) {
        auto *watch = new ExecutableWatch(QCoreApplication::applicationFilePath(), m_applicationBundle->qApplication);
        QObject::connect(watch, &ExecutableWatch::replaced, notificationService, [notificationService] {
            qCInfo(mainLogging).noquote() << "Notice to the user:" << ExecutableWatch::noticeTitle();
            notificationService->deliverNotice(QStringLiteral("ch.orlaxe.vumo.restart-after-update"),
                                               ExecutableWatch::noticeTitle(), ExecutableWatch::notice());
        });
    }

    // This user's browsers are set up to trust the local service by the
    // trust tool's user mode, now and whenever root renews its authority.
    const BrowserTrustSetup browserTrust = BrowserTrustSetup::from(settings, QCoreApplication::applicationDirPath(),
                                                                   installPrefix(), ::getuid());
    if (browserTrust.runs())
        (new BrowserTrust(browserTrust.tool, browserTrust.authority, serviceStatus, BrowserTrust::defaultTimeLimitMs,
                          m_applicationBundle->qApplication))
            ->start();
    else
        qCInfo(browserTrustLogging).noquote() << "The browsers' trust is not set up here:" << browserTrust.reason;

    // 20.
    auto *uiApplication = new VumoUILib::Application;
    m_applicationBundle->uiApplication = uiApplication;
    uiApplication->setMenuEnabled(false);
    uiApplication->setHotKeyEnabled(false);
    uiApplication->setEnabledServices({QStringLiteral("CardReader")});
    uiApplication->setServiceStatusText(serviceStatus->text());
    QObject::connect(serviceStatus, &ServiceStatus::textChanged, uiApplication,
                     &VumoUILib::Application::setServiceStatusText);

    // 21.
    QObject::connect(uiApplication, &VumoUILib::Application::checkForUpdates,
                     [autoUpdater] { autoUpdater->checkForUpdates(); });

    // 22.
    notificationService->connectToUIService(uiApplication->notificationServiceAdapter());
    m_applicationBundle->notificationService = notificationService;

    // 23.
    m_applicationBundle->secretStorageService = new VumoSuiteMacos::secretstorage::SecretStorageService;
    qCDebug(mainLogging) << "Initiating secret storage";
    m_applicationBundle->secretStorageService->reconnectToUISecretStorageServiceAdapter(
        uiApplication->secretStorageServiceAdapter());

    // 24.
    QObject::connect(uiApplication->actionAdapter(), &VumoUILib::ActionAdapter::emulateKeyboard,
                     [keyboardEmulator = KeyboardEmulator()](const QString &text) {
                         qCDebug(mainLogging).noquote() << "Try to send key sequence:" << personallog::cardNumber(text);
                         keyboardEmulator.sendKeySequence(text);
                     });

    // 25.
    qCDebug(mainLogging) << "Initiating UIApplication";
    uiApplication->initialize();

    // 26.
    qCDebug(mainLogging) << "Initiating notificationService";
    notificationService->initialize();

    // 27.
    ApplicationBundle *bundle = m_applicationBundle;
    QObject::connect(uiApplication, &VumoUILib::Application::exitApplication, [bundle] {
        qCDebug(mainLogging) << "Received request to quit..";
        bundle->quitPropagationHandler.propagateQuit();
    });

    // 28. has nothing to hand on: no notification starts the application here.

    // 29.
    qCDebug(mainLogging) << "Fetching notification settings: ";
    notificationService->fetchNotificationSettings();

    // 30. The parser and the settings go with this scope.
    return true;
}

namespace {

QString busConnectionName()
{
    return QStringLiteral("ch.orlaxe.vumo.application");
}

} // namespace

void AppDelegate::serveOnSessionBus()
{
    // Desktops that start applications over the session bus hand links over
    // there, and a launcher awaits the answer 25 s only, while the start-up
    // below may take longer (the helper's checks, a busy machine): the name
    // is taken at once and its calls are answered in a thread of their own.
    m_busThread = new QThread;
    m_busThread->setObjectName(QStringLiteral("session bus"));
    auto *busService = new ApplicationService;
    busService->moveToThread(m_busThread);
    QObject::connect(m_busThread, &QThread::finished, busService, &QObject::deleteLater);
    QObject::connect(busService, &ApplicationService::received, m_applicationBundle->qApplication,
                     [this](const QString &link) { takeLink(link); }, Qt::QueuedConnection);
    m_busThread->start();
    // A connection of its own: Qt holds back what arrives on the shared
    // session connection until the main loop runs.
    busService->registerOn(QDBusConnection::connectToBus(QDBusConnection::SessionBus, busConnectionName()));
}

void AppDelegate::takeLink(const QString &text)
{
    // Before the library is there (a dialog's loop during start-up, say),
    // a link waits for it.
    if (!m_takesLinks) {
        m_waitingLinks << text;
        return;
    }
    handleUrlEvent(text);
}

void AppDelegate::handleUrlEvent(const QString &text)
{
    qCInfo(mainLogging) << "Application received event";
    qCInfo(mainLogging) << "Application received event:" << withCodeMasked(text);

    const QUrl url(text, QUrl::TolerantMode);
    if (url.scheme() != customUrlScheme) {
        qCWarning(mainLogging) << "Not a link of the scheme" << customUrlScheme << "; dropped.";
        return;
    }
    if (m_applicationBundle && m_applicationBundle->uiApplication)
        m_applicationBundle->uiApplication->handleCustomUrlScheme(url);
}

void AppDelegate::applicationWillTerminate()
{
    qCInfo(mainLogging) << "Application terminated natively by NSApplication";
    if (m_busThread) {
        // The name goes with the service object, in its own thread.
        m_busThread->quit();
        m_busThread->wait();
        delete m_busThread;
        m_busThread = nullptr;
        QDBusConnection::disconnectFromBus(busConnectionName());
    }
    if (m_applicationBundle && m_applicationBundle->externalBrowserManager) {
        delete m_applicationBundle->externalBrowserManager;
        m_applicationBundle->externalBrowserManager = nullptr;
    }
}

QString logDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(state).absoluteFilePath(QStringLiteral("Vumo"));
}

void setupLogging()
{
    static const QString format = QStringLiteral("[%-4T][%t{yyyy-MM-ddTHH:mm:ss.zzz}][%-7l][%k] %m\n");

    // In the journal each record keeps its level's priority, however Vumo
    // was started; standard error would be read at one priority for all.
    Logger::registerAppender(JournalAppender::forStandardError(QStringLiteral("Vumo"), format));

    // Owner-only: the log tells what the user worked on.
    const QString directory = logDirectory();
    QDir().mkpath(directory);
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    auto *file = new RotateFileAppender(QDir(directory).absoluteFilePath(QStringLiteral("Vumo.log")), 5, 1048576);
    file->setFormat(format);
    Logger::registerAppender(file);
}

QString installPrefix()
{
    return QStringLiteral(VUMO_INSTALL_PREFIX);
}

bool isInstalledIn(const QString &applicationDirectory, const QString &prefix)
{
    return applicationDirectory.startsWith(prefix, Qt::CaseSensitive);
}

bool isInstalled()
{
    if (qEnvironmentVariable("VUMO_ALLOW_UNINSTALLED") == QLatin1String("1"))
        return true;
    return isInstalledIn(QCoreApplication::applicationDirPath(), installPrefix());
}

void printApplicationInfo()
{
    qCDebug(mainLogging) << "application name: " << QCoreApplication::applicationName();
    qCDebug(mainLogging) << "organization name: " << QCoreApplication::organizationName();
    qCDebug(mainLogging) << "organization domain: " << QCoreApplication::organizationDomain();
    qCDebug(mainLogging) << "application version: " << QCoreApplication::applicationVersion();
    qCDebug(mainLogging) << "application dir path:" << QCoreApplication::applicationDirPath();
    qCDebug(mainLogging) << "application file path:" << QCoreApplication::applicationFilePath();
    qCDebug(mainLogging) << "library paths:" << QCoreApplication::libraryPaths();
    qCDebug(mainLogging) << "bundle identifier:" << qGetBundleIdentifier();
    qCDebug(mainLogging) << "bundle file name:" << qGetBundleFileName();
    qCDebug(mainLogging) << "library executables path:" << QLibraryInfo::location(QLibraryInfo::LibraryExecutablesPath);
}

void loadTranslations(const QString &language)
{
    const QLocale locale = QLocale::system();
    qCDebug(mainLogging) << "Current localization: " << locale;
    qCDebug(mainLogging) << "Localization language preference order: " << locale.uiLanguages();
    qCDebug(mainLogging) << "Localization language:" << locale.language();

    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    qCDebug(mainLogging) << "Looking for translations in dir: " << directory;

    auto *translator = new QTranslator;
    if (language.isEmpty()) {
        if (!translator->load(locale, QStringLiteral("trans"), QStringLiteral("_"), directory, QStringLiteral(".qm"))) {
            qCDebug(mainLogging) << "Unable to load localization. Standard is en_US.";
        } else {
            qCDebug(mainLogging) << "Successfully created translator for" << locale;
            if (translator->isEmpty())
                qCDebug(mainLogging) << "Translator is empty.";
        }
    } else {
        qCDebug(mainLogging) << "loadTranslation() language specified:" << language;
        translator->load(QStringLiteral("trans_") + language, directory, QStringLiteral(".qm"), QString());
    }
    if (QCoreApplication::installTranslator(translator))
        qCDebug(mainLogging) << "Successfully installed translator.";
    else
        qCDebug(mainLogging) << "Could not install translator.";

    // Qt's own texts; with a language given, the same catalogue again.
    auto *qtTranslator = new QTranslator;
    if (language.isEmpty())
        qtTranslator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), directory, QStringLiteral(".qm"));
    else
        qtTranslator->load(QStringLiteral("trans_") + language, directory, QStringLiteral(".qm"), QString());
    QCoreApplication::installTranslator(qtTranslator);
}
