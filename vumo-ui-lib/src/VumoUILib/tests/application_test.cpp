// The facade and its composition root on the offscreen platform, the way the
// application runs them: its identity, its user settings in a private place
// and the library aimed at a local service of the test's own.
#include <VumoUILib/actionlistener.h>
#include <VumoUILib/actions.h>
#include <VumoUILib/application.h>
#include <VumoUILib/applicationprivate.h>
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/webservice/localservice.h>

#include <testsupport/tempenvironment.h>

#include <QAction>
#include <QCoreApplication>
#include <QHostAddress>
#include <QMenu>
#include <QMetaMethod>
#include <QMetaType>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

QT_WARNING_DISABLE_DEPRECATED

namespace {

class Recorder : public ActionListener
{
public:
    void notify(const Actions::Action &action) override { actions << action; }
    QList<Actions::Action> actions;
};

class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("orlaxe.ch"));
        QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
        // A service that only counts who knocks: the library must not before
        // its start-up.
        ASSERT_TRUE(service.listen(QHostAddress::LocalHost));
        aimAtService();
    }

    void aimAtService()
    {
        QSettings settings;
        settings.setValue(webservice::localServiceProtocolKey(), QStringLiteral("http"));
        settings.setValue(webservice::localServiceHostKey(), QStringLiteral("127.0.0.1"));
        settings.setValue(webservice::localServicePortKey(), service.serverPort());
    }

    void create()
    {
        application = std::make_unique<VumoUILib::Application>();
        root = application->findChild<ApplicationPrivate *>();
        ASSERT_NE(root, nullptr);
    }

    QObject *contextObject(const QString &name) const
    {
        return root->engine().rootContext()->contextProperty(name).value<QObject *>();
    }

    QAction *trayMenuEntry(const QString &text) const
    {
        auto *icon = root->trayItem().findChild<QSystemTrayIcon *>();
        if (!icon || !icon->contextMenu())
            return nullptr;
        for (QAction *action : icon->contextMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    testsupport::TempEnvironment env;
    QTcpServer service;
    std::unique_ptr<VumoUILib::Application> application;
    ApplicationPrivate *root = nullptr;
};

struct Member
{
    QString name;
    const void *address;
    QObject *object; // null for the two plain values
};

// The parts in the order they must be built.
QList<Member> members(ApplicationPrivate &root)
{
    return {
        {"engine", &root.engine(), &root.engine()},
        {"keyboardListener", &root.keyboardListener(), &root.keyboardListener()},
        {"searchHighlighter", &root.searchHighlighter(), &root.searchHighlighter()},
        {"trayItem", &root.trayItem(), &root.trayItem()},
        {"store", &root.store(), &root.store()},
        {"webService", &root.webService(), nullptr},
        {"webServiceProvider", &root.webServiceProvider(), &root.webServiceProvider()},
        {"contextService", &root.contextService(), nullptr},
        {"webServiceRepository", &root.webServiceRepository(), &root.webServiceRepository()},
        {"configurationService", &root.configurationService(), &root.configurationService()},
        {"configurationRepository", &root.configurationRepository(), &root.configurationRepository()},
        {"settingService", &root.settingService(), &root.settingService()},
        {"notificationServiceAdapter", root.notificationServiceAdapter(), root.notificationServiceAdapter()},
        {"actionAdapter", root.actionAdapter(), root.actionAdapter()},
        {"secretStorageServiceAdapter", root.secretStorageServiceAdapter(), root.secretStorageServiceAdapter()},
        {"accountDialogModel", &root.accountDialogModel(), &root.accountDialogModel()},
        {"applicationModel", &root.applicationModel(), &root.applicationModel()},
        {"configurationModel", &root.configurationModel(), &root.configurationModel()},
        {"modelContext", &root.modelContext(), &root.modelContext()},
        {"applicationController", &root.applicationController(), &root.applicationController()},
        {"contextController", &root.contextController(), &root.contextController()},
        {"searchBarController", &root.searchBarController(), &root.searchBarController()},
        {"sysTrayProfilesController", &root.sysTrayProfilesController(), &root.sysTrayProfilesController()},
        {"sysTrayMyVaccinesController", &root.sysTrayMyVaccinesController(), &root.sysTrayMyVaccinesController()},
        {"sysTrayVekaController", &root.sysTrayVekaController(), &root.sysTrayVekaController()},
        {"sysTrayAdSwissController", &root.sysTrayAdSwissController(), &root.sysTrayAdSwissController()},
        {"sysTrayMediWinCBController", &root.sysTrayMediWinCBController(), &root.sysTrayMediWinCBController()},
        {"sysTraySettingsController", &root.sysTraySettingsController(), &root.sysTraySettingsController()},
        {"networkConfigurationManager", &root.networkConfigurationManager(), &root.networkConfigurationManager()},
    };
}

TEST_F(ApplicationTest, BuildsThePartsInOrderAndTearsThemDownInReverse)
{
    create();
    const QList<Member> parts = members(*root);
    // Parts held by value lie in memory in the order they were built.
    for (int i = 1; i < parts.size(); ++i)
        EXPECT_LT(parts[i - 1].address, parts[i].address) << parts[i].name.toStdString();

    QStringList expectedTeardown;
    QStringList teardown;
    for (const Member &part : parts) {
        if (!part.object)
            continue;
        expectedTeardown.prepend(part.name);
        QObject::connect(part.object, &QObject::destroyed, [&teardown, name = part.name] { teardown << name; });
    }

    // Switches as built, and nothing started.
    EXPECT_TRUE(application->menuEnabled());
    EXPECT_TRUE(application->hotKeyEnabled());
    EXPECT_TRUE(root->enabledServices().isEmpty());
    EXPECT_TRUE(root->applicationModel().availableServices().isEmpty());
    EXPECT_EQ(root->store().listeners(),
              (QList<ActionListener *>{&root->configurationRepository(), &root->webServiceRepository()}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(service.hasPendingConnections());
    EXPECT_TRUE(root->webServiceProvider().networkAccessManager()->findChildren<QNetworkReply *>().isEmpty());
    for (auto loop : {WebServiceProvider::Loop::Messages, WebServiceProvider::Loop::MyvStatus,
                      WebServiceProvider::Loop::ReaderStatus})
        EXPECT_FALSE(root->webServiceProvider().loopTimer(loop).isActive());

    application.reset();
    EXPECT_EQ(teardown, expectedTeardown);
    EXPECT_FALSE(service.hasPendingConnections());
}

TEST_F(ApplicationTest, OffersTheRootContextAndTheModuleToQml)
{
    create();
    const QMap<QString, QObject *> published{
        {"modelContext", &root->modelContext()},
        {"searchBarController", &root->searchBarController()},
        {"applicationModel", &root->applicationModel()},
        {"applicationController", &root->applicationController()},
        {"sysTrayAccountDialogModel", &root->accountDialogModel()},
        {"sysTrayConfigurationModel", &root->configurationModel()},
        {"sysTrayProfilesController", &root->sysTrayProfilesController()},
        {"sysTrayMyVaccinesController", &root->sysTrayMyVaccinesController()},
        {"sysTrayVekaController", &root->sysTrayVekaController()},
        {"sysTrayAdSwissController", &root->sysTrayAdSwissController()},
        {"sysTrayMediWinCBController", &root->sysTrayMediWinCBController()},
        {"sysTraySettingsController", &root->sysTraySettingsController()},
        {"trayItem", &root->trayItem()},
    };
    for (auto it = published.cbegin(); it != published.cend(); ++it)
        EXPECT_EQ(contextObject(it.key()), it.value()) << it.key().toStdString();
    EXPECT_NE(contextObject(QStringLiteral("sysTrayController")), nullptr);

    struct Document
    {
        QByteArray body;
        bool loads;
    };
    const QList<Document> documents{
        {"AhvValidator {}", true},
        {"SearchBarController {}", false},
        {"QtObject { property CoveragesModel coverages: null }", true},
        {"QtObject { property CoveragesListModel coverages: null }", false},
    };
    for (const Document &document : documents) {
        QQmlComponent component(&root->engine());
        component.setData("import QtQml 2.2\nimport ch.orlaxe.vumo 1.0\n" + document.body, QUrl());
        std::unique_ptr<QObject> object(component.create());
        EXPECT_EQ(object != nullptr, document.loads) << document.body.toStdString();
    }

    for (const char *name :
         {"Credential", "domain::Consent", "domain::Organization", "domain::Patient", "domain::Coverage",
          "domain::ImmunizationRecommendation", "domain::Group", "QList<domain::Coverage>", "QList<domain::Consent>",
          "QList<domain::Patient>", "QList<domain::Organization>", "QList<domain::ImmunizationRecommendation>",
          "QVector<domain::Coverage>", "QVector<domain::Consent>", "QVector<domain::Patient>",
          "QVector<domain::Organization>", "QVector<domain::ImmunizationRecommendation>",
          "QMap<QString,domain::Resource*>", "QVector<Credential>", "QList<Credential>"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;

    // main.qml: the search bar and the tray popup, and no developer window.
    ASSERT_EQ(root->engine().rootObjects().size(), 1);
    QObject *main = root->engine().rootObjects().first();
    auto *searchBar = main->findChild<QQuickItem *>(QStringLiteral("searchBarLoader"));
    auto *systray = main->findChild<QQuickItem *>(QStringLiteral("systrayLoader"));
    auto *debug = main->findChild<QQuickItem *>(QStringLiteral("modelDebugLoader"));
    ASSERT_TRUE(searchBar && systray && debug);
    EXPECT_NE(searchBar->property("item").value<QObject *>(), nullptr);
    EXPECT_NE(systray->property("item").value<QObject *>(), nullptr);
    EXPECT_EQ(debug->property("item").value<QObject *>(), nullptr);
    EXPECT_TRUE(debug->property("source").toUrl().isEmpty());
}

TEST_F(ApplicationTest, PassesTheLibrarysRequestsOnOnce)
{
    create();
    application->setMenuEnabled(false);
    EXPECT_FALSE(application->menuEnabled());

    // The facade's surface: five signals, the hot-key switch's not among them.
    QStringList signalNames;
    const QMetaObject *meta = application->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            signalNames << QString::fromLatin1(meta->method(i).name());
    }
    EXPECT_EQ(signalNames, (QStringList{"openBrowserForGln", "openBrowser", "closeBrowser", "checkForUpdates",
                                        "exitApplication"}));

    QSignalSpy exits(application.get(), &VumoUILib::Application::exitApplication);
    QAction *quit = trayMenuEntry(QStringLiteral("Quit"));
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_EQ(exits.count(), 1);
    QQmlExpression(root->engine().rootContext(), nullptr, QStringLiteral("Qt.quit()")).evaluate();
    EXPECT_EQ(exits.count(), 2);

    QSignalSpy updates(application.get(), &VumoUILib::Application::checkForUpdates);
    QAction *update = trayMenuEntry(QStringLiteral("Check for updates"));
    ASSERT_NE(update, nullptr);
    update->trigger();
    EXPECT_EQ(updates.count(), 1);
    // The store's request, as its reducer raises it for the update action.
    emit root->store().checkForUpdates();
    EXPECT_EQ(updates.count(), 2);

    QSignalSpy dossiers(application.get(), &VumoUILib::Application::openBrowserForGln);
    const QUrl page(QStringLiteral("https://www.myvaccines.test/certauth/page"));
    emit root->store().openExternalUrl(page, QStringLiteral("7601000000000"));
    ASSERT_EQ(dossiers.count(), 1);
    EXPECT_EQ(dossiers.first(), (QVariantList{page, QStringLiteral("7601000000000")}));

    QSignalSpy hotKey(root, &ApplicationPrivate::hotKeyEnabledChanged);
    application->setHotKeyEnabled(false);
    EXPECT_FALSE(application->hotKeyEnabled());
    application->setHotKeyEnabled(false);
    EXPECT_EQ(hotKey.count(), 1);
}

TEST_F(ApplicationTest, DispatchesEveryCustomUrlUnchanged)
{
    create();
    Recorder recorder;
    root->store().registerActionListener(&recorder);
    for (const QUrl &url : {QUrl(QStringLiteral("vumo://ui/adswiss/authCode?code=a&state=b")),
                            QUrl(QStringLiteral("https://www.orlaxe.test/some/page?x=1")), QUrl()}) {
        recorder.actions.clear();
        application->handleCustomUrlScheme(url);
        ASSERT_EQ(recorder.actions.size(), 1) << url.toString().toStdString();
        EXPECT_EQ(recorder.actions.first().type, Actions::HANDLE_CUSTOM_URL);
        EXPECT_EQ(static_cast<int>(Actions::HANDLE_CUSTOM_URL), 50);
        EXPECT_EQ(recorder.actions.first().payload, QVariant(url));
    }
}

// --- enabled services -------------------------------------------------------

const QString myv = VumoUILib::buildconstants::myvServiceKey();
const QStringList everyService{myv, "VeKa", "ADSwiss-eZuweisung", "MediWinCB", "CardReader"};

struct ServicesCase
{
    const char *name;
    QStringList requested;
    QVariantMap switches; // the group "enabledservices"
    bool mediWinCB;
    std::optional<bool> hotKeySetting;
    bool hotKeyBefore;
    QStringList offered;
    bool hotKeyAfter;
};

class EnabledServicesTest : public ApplicationTest
{
protected:
    void reportMediWinCB(bool found)
    {
        MediWinCBConfiguration configuration;
        configuration.softwareStatus = found ? MediWinCBConfiguration::Found : MediWinCBConfiguration::NotFound;
        emit root->webServiceProvider().mediWinCBConfigurationReceived(configuration);
    }
};

TEST_F(EnabledServicesTest, OffersWhatRequestSettingsAndMediWinCBAllow)
{
    const QList<ServicesCase> cases{
        {"card reader", {"CardReader"}, {}, false, {}, true, {"CardReader"}, true},
        {"card reader and VeKa switched on", {"CardReader"}, {{"VeKa", true}}, false, {}, true,
         {"CardReader", "VeKa"}, true},
        {"all without MediWinCB", {"all"}, {}, false, {}, true, {"CardReader"}, true},
        {"all with MediWinCB", {"all"}, {}, true, {}, true, everyService, false},
        {"all with MediWinCB switched off", {"all"}, {{"MediWinCB", false}}, true, {}, true,
         {myv, "VeKa", "ADSwiss-eZuweisung", "CardReader"}, false},
        {"All is no keyword", {"All"}, {}, false, {}, true, {"All"}, true},
        {"switches without MediWinCB", {"all"}, {{"VeKa", false}, {myv, true}}, false, {}, true, {myv, "CardReader"},
         true},
        {"a switch adds at the end, an undecided service goes", {"CardReader", "VeKa"}, {{"MediWinCB", true}},
         false, {}, true, {"CardReader", "MediWinCB"}, true},
        {"MediWinCB keeps undecided services", {"CardReader", "VeKa"}, {}, true, {}, true, {"CardReader", "VeKa"},
         false},
        {"hot key set on with MediWinCB", {"CardReader"}, {}, true, true, false, {"CardReader"}, true},
        {"hot key set off with MediWinCB", {"CardReader"}, {}, true, false, true, {"CardReader"}, false},
        {"hot key setting without MediWinCB", {"CardReader"}, {}, false, false, true, {"CardReader"}, true},
    };
    for (const ServicesCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QSettings settings;
            settings.clear();
            settings.beginGroup(QStringLiteral("enabledservices"));
            for (auto it = c.switches.cbegin(); it != c.switches.cend(); ++it)
                settings.setValue(it.key(), it.value());
            settings.endGroup();
            if (c.hotKeySetting)
                settings.setValue(QStringLiteral("hotKeyEnabled"), *c.hotKeySetting);
        }
        aimAtService();
        create();
        reportMediWinCB(c.mediWinCB);
        application->setHotKeyEnabled(c.hotKeyBefore);
        QSignalSpy hotKeyChanges(root, &ApplicationPrivate::hotKeyEnabledChanged);

        application->setEnabledServices(c.requested);

        EXPECT_EQ(root->applicationModel().availableServices(), c.offered);
        EXPECT_EQ(application->hotKeyEnabled(), c.hotKeyAfter);
        EXPECT_EQ(hotKeyChanges.count(), c.hotKeyBefore != c.hotKeyAfter ? 1 : 0);
        // Without a user value the card switches follow MediWinCB's presence.
        EXPECT_EQ(root->configurationRepository().openSearchBarOnCard(), !c.mediWinCB);
        EXPECT_EQ(root->configurationRepository().openPatientOnCard(), !c.mediWinCB);
        application.reset();
    }
}

TEST_F(EnabledServicesTest, AnnouncesOnlyChangesAndNeverRaisesTheSwitchAgain)
{
    create();
    QSignalSpy offered(&root->applicationModel(), &ApplicationModel::availableServicesChanged);
    application->setEnabledServices({"CardReader"});
    application->setEnabledServices({"CardReader"});
    EXPECT_EQ(offered.count(), 1);

    reportMediWinCB(true);
    application->setEnabledServices({"all"});
    EXPECT_FALSE(application->hotKeyEnabled());
    reportMediWinCB(false);
    application->setEnabledServices({"all"});
    EXPECT_FALSE(application->hotKeyEnabled());
    EXPECT_FALSE(root->configurationRepository().openSearchBarOnCard());
    EXPECT_EQ(root->applicationModel().availableServices(), QStringList{"CardReader"});

    // A user value is kept whatever MediWinCB says.
    root->configurationRepository().setOpenSearchBarOnCard(true);
    reportMediWinCB(true);
    application->setEnabledServices({"all"});
    EXPECT_TRUE(root->configurationRepository().openSearchBarOnCard());
}

} // namespace
