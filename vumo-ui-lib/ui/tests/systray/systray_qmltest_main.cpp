// Qt Quick Test runner for the tray popup. Each test file gets its own QML
// engine with the objects the composition root builds for the popup: the
// tray item, the configuration and account models, the tray controllers and
// the application controller over a real store, whose recording listener
// shows what the pages dispatched. "testSupport" lets the QML tests read the
// recorded actions, the opened addresses and the quit requests, and fill the
// models as the configuration classes would.
#include <VumoUILib/actionlistener.h>
#include <VumoUILib/actions.h>
#include <VumoUILib/controller/applicationcontroller.h>
#include <VumoUILib/applicationstore.h>
#include <VumoUILib/configurationprofile.h>
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationservice.h>
#include <VumoUILib/controller/systrayadswisscontroller.h>
#include <VumoUILib/controller/systraymediwincbcontroller.h>
#include <VumoUILib/controller/systraymyvaccinescontroller.h>
#include <VumoUILib/controller/systrayprofilescontroller.h>
#include <VumoUILib/controller/systraysettingscontroller.h>
#include <VumoUILib/controller/systrayvekacontroller.h>
#include <VumoUILib/credential.h>
#include <VumoUILib/model/applicationmodel.h>
#include <VumoUILib/model/systray/accountdialogmodel.h>
#include <VumoUILib/model/systray/configurationmodel.h>
#include <VumoUILib/model/systray/settingsviewmodel.h>
#include <VumoUILib/notificationservice.h>
#include <VumoUILib/resources.h>
#include <VumoUILib/settingservice.h>
#include <VumoUILib/systemtray/systemtrayitem.h>

#include <testsupport/tempenvironment.h>
#include <xsession/xsession.h>

#include "servicereports.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QHash>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtQuickTest>

#include <memory>

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:abort_on_error=1:verify_asan_link_order=0";
}

namespace {

QString trayHostAlign()
{
    return qEnvironmentVariable("VUMO_TEST_TRAY_ALIGN", QStringLiteral("right"));
}

int trayHostMonitor()
{
    return qEnvironmentVariableIntValue("VUMO_TEST_TRAY_MONITOR");
}

class Recorder : public ActionListener
{
public:
    void notify(const Actions::Action &action) override { actions << action; }
    QList<Actions::Action> actions;
};

// What one QML engine sees, built as the composition root builds it.
class TestSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)
    Q_PROPERTY(int quitRequests READ quitRequests NOTIFY quitRequestsChanged)
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)
    Q_PROPERTY(QUrl documentsFolder READ documentsFolder CONSTANT)
    // A listener on the loopback that outside texts point images at: it
    // counts the requests for each path and answers none.
    Q_PROPERTY(int listenerPort READ listenerPort CONSTANT)
    // "top" or "bottom" while a tray host runs along that edge, else empty;
    // the host lies at the "left" or "right" end of that edge of the screen
    // numbered trayMonitor.
    Q_PROPERTY(QString trayEdge READ trayEdge CONSTANT)
    Q_PROPERTY(QString trayAlign READ trayAlign CONSTANT)
    Q_PROPERTY(int trayMonitor READ trayMonitor CONSTANT)

public:
    explicit TestSupport(QQmlEngine *engine)
        : repository(nullptr, nullptr),
          configurationService(repository),
          store(configurationService, repository, settingService, applicationModel),
          trayItem(QIcon(QStringLiteral(":/ui/svg/vumo-connected.png")), engine),
          profilesController(store, nullptr),
          myVaccinesController(store, nullptr),
          vekaController(store, nullptr),
          adSwissController(store, configurationModel, nullptr),
          mediWinCBController(store, nullptr),
          settingsController(store, nullptr),
          applicationController(store),
          serviceReports(configurationModel),
          notificationService(settingService, nullptr)
    {
        // As the composition root connects them.
        connect(&notificationService, &VumoUILib::NotificationService::notificationServerChanged,
                configurationModel.settingsViewModel(), &SettingsViewModel::setNotificationServerAnswers);
        store.registerActionListener(&recorder);
        store.registerActionListener(&serviceReports);
        settingService.connectToSettingsViewModel(*configurationModel.settingsViewModel());
        settingService.initialize();
        applicationModel.setVersion(QCoreApplication::applicationVersion());

        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("applicationModel"), &applicationModel);
        context->setContextProperty(QStringLiteral("applicationController"), &applicationController);
        context->setContextProperty(QStringLiteral("sysTrayAccountDialogModel"), &accountDialogModel);
        context->setContextProperty(QStringLiteral("sysTrayConfigurationModel"), &configurationModel);
        context->setContextProperty(QStringLiteral("sysTrayProfilesController"), &profilesController);
        context->setContextProperty(QStringLiteral("sysTrayMyVaccinesController"), &myVaccinesController);
        context->setContextProperty(QStringLiteral("sysTrayVekaController"), &vekaController);
        context->setContextProperty(QStringLiteral("sysTrayAdSwissController"), &adSwissController);
        context->setContextProperty(QStringLiteral("sysTrayMediWinCBController"), &mediWinCBController);
        context->setContextProperty(QStringLiteral("sysTraySettingsController"), &settingsController);
        context->setContextProperty(QStringLiteral("testSupport"), this);
        context->setContextProperty(QStringLiteral("serviceReports"), &serviceReports);

        engine->addImportPath(QStringLiteral(":/ui/imports"));
        connect(engine, &QQmlEngine::quit, this, [this] {
            ++m_quitRequests;
            emit quitRequestsChanged();
        });
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
        listener.listen(QHostAddress::LocalHost);
        connect(&listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = listener.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine())
                        return;
                    ++m_requested[QString::fromLatin1(socket->readLine().split(' ').value(1))];
                    socket->abort();
                    socket->deleteLater();
                });
            }
        });
    }

    ~TestSupport() override
    {
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    QStringList openedUrls() const { return m_openedUrls; }
    int quitRequests() const { return m_quitRequests; }
    int listenerPort() const { return listener.serverPort(); }
    Q_INVOKABLE int requestsFor(const QString &path) const { return m_requested.value(path); }
    QString screenshotDir() const { return QStringLiteral(VUMO_SCREENSHOT_DIR); }
    QString trayEdge() const { return qEnvironmentVariable("VUMO_TEST_TRAY_EDGE"); }
    QString trayAlign() const { return trayHostAlign(); }
    int trayMonitor() const { return trayHostMonitor(); }

    // The tray icon's own rectangle as the tray host placed it.
    Q_INVOKABLE QRect trayIconGeometry() const
    {
        const QSystemTrayIcon *icon = trayItem.findChild<QSystemTrayIcon *>();
        return icon ? icon->geometry() : QRect();
    }

    // A picture of the whole desktop, every screen and the tray included.
    Q_INVOKABLE bool saveScreen(const QString &name) const
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect desktop = screen->virtualGeometry();
        return screen->grabWindow(0, desktop.x(), desktop.y(), desktop.width(), desktop.height())
            .save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    QUrl documentsFolder() const
    {
        return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    }

    // The dispatched actions, oldest first, as {type, payload}.
    Q_INVOKABLE QVariantList actions() const
    {
        QVariantList list;
        for (const Actions::Action &action : recorder.actions)
            list << QVariantMap{{QStringLiteral("type"), Actions::getTypeString(action)},
                                {QStringLiteral("payload"), action.payload}};
        return list;
    }

    Q_INVOKABLE void clear()
    {
        recorder.actions.clear();
        m_openedUrls.clear();
        emit openedUrlsChanged();
    }

    // A profile as the configuration repository reports it: one credential
    // for each service named, in that order.
    Q_INVOKABLE void addProfile(const QString &id, const QString &name, const QStringList &services = {})
    {
        ConfigurationProfile profile;
        profile.name = name;
        for (const QString &service : services) {
            Credential credential;
            credential.setService(service);
            credential.setExpirationDate(QDateTime::currentDateTime().addYears(1));
            profile.credentials << credential;
        }
        configurationModel.addProfile(id, profile);
    }

    Q_INVOKABLE void removeProfile(const QString &id) { configurationModel.removeProfile(id); }
    Q_INVOKABLE void clearProfiles() { configurationModel.profilesViewModel()->profilesListModel()->clear(); }

    // The account dialog's pages as the cloud-account signals set them.
    Q_INVOKABLE void setAccountEnabled(bool enabled) { accountDialogModel.setEnabled(enabled); }
    Q_INVOKABLE void showLoginPage(const QString &name, const QString &error)
    {
        accountDialogModel.setLoginPage({name, QString(), error});
    }
    Q_INVOKABLE void showLoginPageWorking(const QString &name) { accountDialogModel.setLoginPageWorking({name, QString()}); }
    Q_INVOKABLE void showAccountPage(const QString &name) { accountDialogModel.setAccountPage({name}); }

    Q_INVOKABLE void reportServiceAvailability(bool available, const QString &message)
    {
        configurationModel.onServiceAvailabilityChanged(available, message);
    }

    // The application's report on the desktop's notification server: both
    // kinds unknown while none answers.
    Q_INVOKABLE void reportNotificationServer(bool answers)
    {
        const auto support = answers ? VumoUILib::NotificationServerSettings::Supported
                                     : VumoUILib::NotificationServerSettings::Unknown;
        notificationService.onNotificationSettingsFetched(
            VumoUILib::NotificationServerSettings::createMacOSServerSettings(true, support, support));
    }

public slots:
    void openUrl(const QUrl &url)
    {
        m_openedUrls << url.toString();
        emit openedUrlsChanged();
    }

signals:
    void openedUrlsChanged();
    void quitRequestsChanged();

private:
    ConfigurationRepository repository;
    ConfigurationService configurationService;
    SettingService settingService;
    ApplicationModel applicationModel;
    ApplicationStore store;
    Recorder recorder;
    SystemTrayItem trayItem;
    ConfigurationModel configurationModel;
    AccountDialogModel accountDialogModel;
    SysTrayProfilesController profilesController;
    SysTrayMyVaccinesController myVaccinesController;
    SysTrayVekaController vekaController;
    SysTrayAdSwissController adSwissController;
    SysTrayMediWinCBController mediWinCBController;
    SysTraySettingsController settingsController;
    ApplicationController applicationController;
    ServiceReports serviceReports;
    VumoUILib::NotificationService notificationService;
    QStringList m_openedUrls;
    int m_quitRequests = 0;
    QTcpServer listener;
    QHash<QString, int> m_requested;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // The tray host runs before the tray icon is shown.
        const QString edge = qEnvironmentVariable("VUMO_TEST_TRAY_EDGE");
        if (!edge.isEmpty()) {
            trayHost = std::make_unique<xsession::TrayHost>(
                edge == QLatin1String("bottom") ? xsession::TrayHost::Bottom : xsession::TrayHost::Top,
                trayHostAlign() == QLatin1String("left") ? xsession::TrayHost::Left : xsession::TrayHost::Right,
                trayHostMonitor());
            if (!trayHost->isRunning())
                qFatal("No tray host: %s", qPrintable(trayHost->error()));
        }
        qInitResources_ui();
        qInitResources_certificate();
        QDir().mkpath(QStringLiteral(VUMO_SCREENSHOT_DIR));
        const char *uri = "ch.orlaxe.vumo";
        qmlRegisterUncreatableType<ConfigurationModel>(uri, 1, 0, "ConfigurationModel", QString());
        qmlRegisterUncreatableType<SettingsViewModel>(uri, 1, 0, "SettingsViewModel", QString());
        qmlRegisterUncreatableType<AccountDialogModel>(uri, 1, 0, "AccountDialogModel", QString());
        qmlRegisterUncreatableType<ProfilesListModel>(uri, 1, 0, "ProfilesListModel", QString());
        qmlRegisterUncreatableType<ProfilesViewModel>(uri, 1, 0, "ProfilesViewModel", QString());
        qmlRegisterUncreatableType<ServicesViewModel>(uri, 1, 0, "ServicesViewModel", QString());
        qmlRegisterUncreatableType<MyVaccinesViewModel>(uri, 1, 0, "MyVaccinesViewModel", QString());
        qmlRegisterUncreatableType<VeKaViewModel>(uri, 1, 0, "VeKaViewModel", QString());
        qmlRegisterUncreatableType<ADSwissViewModel>(uri, 1, 0, "ADSwissViewModel", QString());
        qmlRegisterUncreatableType<MediWinCBViewModel>(uri, 1, 0, "MediWinCBViewModel", QString());
    }

    // The engine of the previous test file is gone by now.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        support.reset();
        support = std::make_unique<TestSupport>(engine);
    }

    void cleanupTestCase() { support.reset(); }

private:
    std::unique_ptr<xsession::TrayHost> trayHost;
    std::unique_ptr<TestSupport> support;
};

} // namespace

int main(int argc, char **argv)
{
    // HOME, the settings and the documents folder in a private place.
    testsupport::TempEnvironment environment;
    QDir(environment.homePath()).mkpath(QStringLiteral("Documents"));
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.4.2"));
    QApplication::setQuitOnLastWindowClosed(false);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "vumo_ui_systray", nullptr, &setup);
}

#include "systray_qmltest_main.moc"
