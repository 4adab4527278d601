// The facade and its composition root on the offscreen platform, the way the
// application runs them: its identity, its user settings in a private place
// and the library aimed at a local service of the test's own.
#include <VumoUILib/actionlistener.h>
#include <VumoUILib/actions.h>
#include <VumoUILib/application.h>
#include <VumoUILib/applicationprivate.h>
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/webservice/localservice.h>

#include <VumoUILib/model/myvaccinescreatedossierdialogmodel.h>
#include <VumoUILib/model/myvaccinesgrantaccessdialogmodel.h>
#include <VumoUILib/model/systray/myvaccinesviewmodel.h>
#include <VumoUILib/model/systray/servicesviewmodel.h>
#include <VumoUILib/model/systray/mediwincbviewmodel.h>
#include <VumoUILib/model/systray/profileslistmodel.h>
#include <VumoUILib/model/systray/profilesviewmodel.h>
#include <VumoUILib/model/systray/settingsviewmodel.h>

#include <fhir/stu3/util/identifier.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QAction>
#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkConfiguration>
#include <QNetworkProxy>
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
#include <QTest>
#include <QSystemTrayIcon>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// QNetworkConfiguration and its manager, used further down, are marked deprecated in Qt. The
// setting is not popped, so it holds for the rest of this source.
QT_WARNING_DISABLE_DEPRECATED

namespace {

// Keeps a copy of each action it is notified of, in order of arrival, so tests can check what was
// dispatched after the fact.
class Recorder : public ActionListener
{
public:
    void notify(const Actions::Action &action) override { actions << action; }
    QList<Actions::Action> actions;
};

// Prepares the identity, the settings and a listening service, but does not build the application.
// Tests call create() themselves, which lets them first close the service, store profiles or
// change settings that the application reads when it is built.
class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A default-constructed QSettings derives its storage place from these names, so they have
        // to be set before aimAtService() writes anything.
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("orlaxe.ch"));
        QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
        // A service that only counts who knocks: the library must not before
        // its start-up.
        ASSERT_TRUE(service.listen(QHostAddress::LocalHost));
        aimAtService();
    }

    // Separate from SetUp() because a test that clears the settings has to write the address again
    // before it creates the next application.
    void aimAtService()
    {
        QSettings settings;
        settings.setValue(webservice::localServiceProtocolKey(), QStringLiteral("http"));
        // The test service listens on plain HTTP; credentials may go there.
        settings.setValue(webservice::localServiceUnsafeHttpKey(), true);
        settings.setValue(webservice::localServiceHostKey(), QStringLiteral("127.0.0.1"));
        // listen() was called without a port, so the system picked one. It can be read only while
        // the server listens, which is why listen() comes first.
        settings.setValue(webservice::localServicePortKey(), service.serverPort());
    }

    // Builds the facade and finds its private root among the children. When called a second time,
    // the assignment would build the new application while the old one is still alive, so tests
    // that do this reset the old one first. A failed assertion here leaves this helper, not the
    // calling test.
    void create()
    {
        application = std::make_unique<VumoUILib::Application>();
        root = application->findChild<ApplicationPrivate *>();
        ASSERT_NE(root, nullptr);
    }

    // Gives null both for a name that is not set and for a value that is not a QObject, so a
    // comparison with a real object fails in either case.
    QObject *contextObject(const QString &name) const
    {
        return root->engine().rootContext()->contextProperty(name).value<QObject *>();
    }

    // Searches the top level of the tray's native menu for an entry with exactly this text;
    // submenus are not entered. Returns null when there is no icon, no menu or no such entry, so
    // callers assert the result before they use it.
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

    // The order of these members matters: they are destroyed from the bottom up, so the
    // application goes before the service it may talk to and before the temporary environment.
    // root is a borrowed pointer into the application and is dangling once the application has
    // been reset.
    testsupport::TempEnvironment env;
    QTcpServer service;
    std::unique_ptr<VumoUILib::Application> application;
    ApplicationPrivate *root = nullptr;
};

// Describes one part of the composition root. The address serves the check of the building order,
// the object pointer the check of the teardown, which listens to QObject::destroyed.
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
        {"messageService", &root.messageService(), &root.messageService()},
        {"webServiceRepository", &root.webServiceRepository(), &root.webServiceRepository()},
        {"configurationService", &root.configurationService(), &root.configurationService()},
        {"configurationRepository", &root.configurationRepository(), &root.configurationRepository()},
        {"configurationWatcher", &root.configurationWatcher(), &root.configurationWatcher()},
        {"settingService", &root.settingService(), &root.settingService()},
        {"notificationService", &root.notificationService(), &root.notificationService()},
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

// C++ builds the members of a class in the order of their declaration and destroys them in
// reverse. The test reads the first from rising addresses and the second from the destroyed
// signals, so moving a member of the root, or of the list above, makes it fail.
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
        // The two plain values have no destroyed signal, so they are left out of the teardown
        // list, though their addresses were checked above.
        if (!part.object)
            continue;
        // Prepending reverses the list: the network configuration manager, built last, is expected
        // to go first, and the engine last.
        expectedTeardown.prepend(part.name);
        // The name is copied into the lambda. teardown is captured by reference and has to outlive
        // the reset() below, during which these lambdas run.
        QObject::connect(part.object, &QObject::destroyed, [&teardown, name = part.name] { teardown << name; });
    }

    // Switches as built, and nothing started.
    EXPECT_TRUE(application->menuEnabled());
    EXPECT_TRUE(application->hotKeyEnabled());
    EXPECT_TRUE(root->enabledServices().isEmpty());
    EXPECT_TRUE(root->applicationModel().availableServices().isEmpty());
    EXPECT_EQ(root->store().listeners(),
              (QList<ActionListener *>{&root->configurationRepository(), &root->webServiceRepository()}));
    // Gives queued work from the construction a chance to run, so that a connection started there
    // would show in the checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(service.hasPendingConnections());
    // Replies are children of their network manager, so an empty search means that no request is
    // under way, not even one that has yet to reach the service.
    EXPECT_TRUE(root->webServiceProvider().networkAccessManager()->findChildren<QNetworkReply *>().isEmpty());
    for (auto loop : {WebServiceProvider::Loop::Messages, WebServiceProvider::Loop::MyvStatus,
                      WebServiceProvider::Loop::ReaderStatus})
        EXPECT_FALSE(root->webServiceProvider().loopTimer(loop).isActive());

    // From here on root and the pointers in parts refer to destroyed objects; just the collected
    // names may still be read.
    application.reset();
    EXPECT_EQ(teardown, expectedTeardown);
    EXPECT_FALSE(service.hasPendingConnections());
}

TEST_F(ApplicationTest, OffersTheRootContextAndTheModuleToQml)
{
    create();
    // Pairs the names that QML uses with the C++ objects behind them. The check compares pointers,
    // so a second instance of the right class under the right name would still fail.
    const QMap<QString, QObject *> published{
        {"modelContext", &root->modelContext()},
        {"searchBarController", &root->searchBarController()},
        {"applicationModel", &root->applicationModel()},
        {"applicationController", &root->applicationController()},
        {"notificationServiceController", &root->notificationService()},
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

    // A piece of QML and whether an object can be created from it. The refused ones matter as much
    // as the accepted ones, as they fix what the module does not offer.
    struct Document
    {
        QByteArray body;
        bool loads;
    };
    // The first pair tells a type that QML may create from one that it may not. The second pair
    // does the same for property types: CoveragesModel is known by that name, CoveragesListModel
    // is not.
    const QList<Document> documents{
        {"AhvValidator {}", true},
        {"SearchBarController {}", false},
        {"QtObject { property CoveragesModel coverages: null }", true},
        {"QtObject { property CoveragesListModel coverages: null }", false},
    };
    for (const Document &document : documents) {
        QQmlComponent component(&root->engine());
        component.setData("import QtQml 2.2\nimport ch.orlaxe.vumo 1.0\n" + document.body, QUrl());
        // create() hands the object over to the caller, so it is owned here. It returns null when
        // the document has errors, which is what the refused cases rely on.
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
    // The loaders are looked up by object name, and a missing one would be a null pointer in the
    // lines below, hence the fatal check.
    ASSERT_TRUE(searchBar && systray && debug);
    EXPECT_NE(searchBar->property("item").value<QObject *>(), nullptr);
    EXPECT_NE(systray->property("item").value<QObject *>(), nullptr);
    EXPECT_EQ(debug->property("item").value<QObject *>(), nullptr);
    // Tells a loader that was given nothing to load from one whose document failed to load; both
    // would have a null item.
    EXPECT_TRUE(debug->property("source").toUrl().isEmpty());
}

// Sends each request through the ways it can arise and counts what leaves the facade after every
// step. A signal connected twice would show as a count of 2 where 1 is expected.
TEST_F(ApplicationTest, PassesTheLibrarysRequestsOnOnce)
{
    create();
    application->setMenuEnabled(false);
    EXPECT_FALSE(application->menuEnabled());

    // The facade's surface: five signals, the hot-key switch's not among them.
    QStringList signalNames;
    const QMetaObject *meta = application->metaObject();
    // Starting at methodOffset() skips the signals inherited from QObject, such as destroyed. The
    // list then holds the facade's own signals in the order of their declaration.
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
    // The second way to quit. In QML, Qt.quit() makes the engine emit its quit signal, and the
    // facade has to turn that into its own request, raising the count from 1 to 2.
    QQmlExpression(root->engine().rootContext(), nullptr, QStringLiteral("Qt.quit()")).evaluate();
    EXPECT_EQ(exits.count(), 2);

    QSignalSpy updates(application.get(), &VumoUILib::Application::checkForUpdates);
    QAction *update = trayMenuEntry(QStringLiteral("Check for updates"));
    ASSERT_NE(update, nullptr);
    update->trigger();
    EXPECT_EQ(updates.count(), 1);
    // The same request as an action instead of a menu click. It must end in the same signal, so
    // the count goes from 1 to 2.
    root->store().dispatch(Actions::checkForUpdates());
    EXPECT_EQ(updates.count(), 2);

    QSignalSpy dossiers(application.get(), &VumoUILib::Application::openBrowserForGln);
    const QUrl page(QStringLiteral("https://www.myvaccines.test/certauth/page"));
    emit root->store().openExternalUrl(page, QStringLiteral("7601000000000"));
    ASSERT_EQ(dossiers.count(), 1);
    // Both arguments have to arrive unchanged and in this order, the page first and the GLN
    // second.
    EXPECT_EQ(dossiers.first(), (QVariantList{page, QStringLiteral("7601000000000")}));

    // Watches the private root, because the facade itself has no signal for the hot key. The
    // repeated call with false changes nothing, so one signal is expected for two calls.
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
        // Without this the actions of the earlier URLs would still be counted, and the check for
        // exactly one would fail on the second round.
        recorder.actions.clear();
        application->handleCustomUrlScheme(url);
        ASSERT_EQ(recorder.actions.size(), 1) << url.toString().toStdString();
        EXPECT_EQ(recorder.actions.first().type, Actions::HANDLE_CUSTOM_URL);
        EXPECT_EQ(static_cast<int>(Actions::HANDLE_CUSTOM_URL), 50);
        // The payload holds the QUrl itself. The list includes a web address and an empty URL, so
        // neither the scheme nor emptiness may keep a URL from being dispatched.
        EXPECT_EQ(recorder.actions.first().payload, QVariant(url));
    }
}

// --- enabled services -------------------------------------------------------

const QString myv = VumoUILib::buildconstants::myvServiceKey();
// The order counts: it is the order in which the services are offered when "all" is requested. It
// has to stay below myv, since objects at namespace scope within one source are initialised from
// top to bottom.
const QStringList everyService{myv, "VeKa", "ADSwiss-eZuweisung", "MediWinCB", "CardReader"};

// One line of the decision table. The fields from requested to hotKeyBefore are the inputs;
// offered and hotKeyAfter are the results. The name appears in the trace of a failure.
struct ServicesCase
{
    const char *name;
    QStringList requested;
    QVariantMap switches; // the group "enabledservices"
    bool mediWinCB;
    // Empty means that the key is absent from the settings, which is different from a stored
    // false.
    std::optional<bool> hotKeySetting;
    bool hotKeyBefore;
    QStringList offered;
    bool hotKeyAfter;
};

class EnabledServicesTest : public ApplicationTest
{
protected:
    // Raises the provider's signal by hand, as if the local service had reported the software, so
    // no request has to be answered. Fields other than the status keep their defaults.
    void reportMediWinCB(bool found)
    {
        MediWinCBConfiguration configuration;
        configuration.softwareStatus = found ? MediWinCBConfiguration::Found : MediWinCBConfiguration::NotFound;
        emit root->webServiceProvider().mediWinCBConfigurationReceived(configuration);
    }
};

TEST_F(EnabledServicesTest, OffersWhatRequestSettingsAndMediWinCBAllow)
{
    // Without MediWinCB, known services other than the card reader need a switch set to true. For
    // "all" with VeKa off and myv on, VeKa is switched off, ADSwiss-eZuweisung and MediWinCB are
    // undecided and go, and myv and CardReader remain. With MediWinCB, undecided services stay.
    // The hot key follows its stored setting when MediWinCB is found, off if there is none;
    // otherwise it keeps its value.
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
            // Removes what the previous case stored. The address of the test service goes with it,
            // so aimAtService() has to follow before the next application is created.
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
        // Has to come before setEnabledServices(), whose result depends on whether MediWinCB was
        // found.
        reportMediWinCB(c.mediWinCB);
        // Set before the spy exists, so that bringing the switch to its starting value is not
        // counted as a change.
        application->setHotKeyEnabled(c.hotKeyBefore);
        QSignalSpy hotKeyChanges(root, &ApplicationPrivate::hotKeyEnabledChanged);

        application->setEnabledServices(c.requested);

        EXPECT_EQ(root->applicationModel().availableServices(), c.offered);
        EXPECT_EQ(application->hotKeyEnabled(), c.hotKeyAfter);
        // A signal is due only if the value really differs. For "all with MediWinCB" the hot key
        // goes from on to off, which makes one; for "card reader" it stays on, which makes none.
        EXPECT_EQ(hotKeyChanges.count(), c.hotKeyBefore != c.hotKeyAfter ? 1 : 0);
        // Without a user value the card switches follow MediWinCB's presence.
        EXPECT_EQ(root->configurationRepository().openSearchBarOnCard(), !c.mediWinCB);
        EXPECT_EQ(root->configurationRepository().openPatientOnCard(), !c.mediWinCB);
        // Ends this application before the next round rewrites the settings, and keeps two of them
        // from existing at the same time.
        application.reset();
    }
}

// Repeats calls on one application to show what sticks between them: an unchanged list stays
// silent, and switches that went off because of MediWinCB stay off after it is gone.
TEST_F(EnabledServicesTest, AnnouncesOnlyChangesAndNeverRaisesTheSwitchAgain)
{
    create();
    QSignalSpy offered(&root->applicationModel(), &ApplicationModel::availableServicesChanged);
    application->setEnabledServices({"CardReader"});
    application->setEnabledServices({"CardReader"});
    EXPECT_EQ(offered.count(), 1);

    reportMediWinCB(true);
    // With MediWinCB found and no stored setting, this turns the hot key off. The second round
    // below reports MediWinCB as missing and expects it to be still off.
    application->setEnabledServices({"all"});
    EXPECT_FALSE(application->hotKeyEnabled());
    reportMediWinCB(false);
    application->setEnabledServices({"all"});
    EXPECT_FALSE(application->hotKeyEnabled());
    EXPECT_FALSE(root->configurationRepository().openSearchBarOnCard());
    // The list of services, unlike the switches, is worked out afresh each time: with MediWinCB
    // gone, "all" shrinks back to the card reader.
    EXPECT_EQ(root->applicationModel().availableServices(), QStringList{"CardReader"});

    // A user value is kept whatever MediWinCB says.
    root->configurationRepository().setOpenSearchBarOnCard(true);
    reportMediWinCB(true);
    application->setEnabledServices({"all"});
    EXPECT_TRUE(root->configurationRepository().openSearchBarOnCard());
}

// --- start-up ---------------------------------------------------------------

TEST_F(ApplicationTest, StartsUpWithTheLocalServiceStopped)
{
    // The version is global to the process. It is set before the application is created, compared
    // with the model's version later and emptied again at the end so that other tests do not see
    // it.
    QCoreApplication::setApplicationVersion(QStringLiteral("4.2.1"));
    // Refused at once: the creation's wait ends early.
    service.close();
    create();
    // Registered between creation and initialize(), so it records what the start-up itself
    // dispatches.
    Recorder recorder;
    root->store().registerActionListener(&recorder);
    int tokenFetches = 0;
    // fetch is overloaded, and qOverload selects the one that takes JSON object handlers. The
    // lambda only counts and calls neither handler, so the fetch stays unanswered during this
    // test.
    QObject::connect(application->secretStorageServiceAdapter(),
                     qOverload<VumoUILib::secretstorage::SecretJsonObject::ID,
                               VumoUILib::secretstorage::ServiceAdapter::JsonObjectFetchSuccessHandler,
                               VumoUILib::secretstorage::ServiceAdapter::JsonObjectFetchErrorHandler>(
                         &VumoUILib::secretstorage::ServiceAdapter::fetch),
                     [&] { ++tokenFetches; });

    application->initialize();

    // Other start-up actions are filtered out, so they may change freely. What is fixed is that
    // the patient is cleared once and before the user.
    QList<int> resets;
    for (const Actions::Action &action : recorder.actions) {
        if (action.type == Actions::CLEAR_PATIENT || action.type == Actions::CLEAR_USER)
            resets << action.type;
    }
    EXPECT_EQ(resets, (QList<int>{Actions::CLEAR_PATIENT, Actions::CLEAR_USER}));
    EXPECT_EQ(root->applicationModel().version(), QStringLiteral("4.2.1"));
    EXPECT_FALSE(root->accountDialogModel().enabled());
    EXPECT_EQ(tokenFetches, 1);
    QCoreApplication::setApplicationVersion(QString());
}

// A start with stored profiles, the default one holding an ADSwiss access that
// expires in 30 days: the start-up's own profile announcements run the
// reminder checkup, which sees every stored profile, and each reminder comes
// once. The profile without credentials is read first (folders go in name
// order), so a checkup that judged from it alone would claim that nothing is
// configured.
TEST_F(ApplicationTest, StartUpRemindsOfAnAccessAboutToExpire)
{
    // The reminder counts calendar days: the watcher's clock stands at noon,
    // so that an expiry 30 days and an hour ahead is 30 dates ahead at any
    // hour the test runs.
    const QDateTime now(QDate::currentDate(), QTime(12, 0));
    // Connections are then refused, so the start-up has to manage without any answer from the
    // local service.
    service.close();
    {
        // A repository of its own, used just to write the two profiles into the settings. Its
        // scope ends before create(), so the application finds them as if they came from an
        // earlier run.
        ConfigurationRepository stored(nullptr, nullptr);
        ConfigurationProfile empty;
        empty.name = QStringLiteral("Praxis Thun");
        stored.addExistingProfile(QStringLiteral("aaaaaa"), empty);
        stored.saveProfile(QStringLiteral("aaaaaa"));
        Credential access;
        access.setId(QStringLiteral("{c0ffee00-30}"));
        access.setService(QStringLiteral("ADSwiss"));
        access.setType(Credential::Token);
        access.setPrimaryId(QStringLiteral("amuster"));
        access.setSecret(QStringLiteral("access-token"));
        // With the clock at noon this is 13:00 on the date 30 days ahead, which gives the "30
        // days" in the expected text.
        access.setExpirationDate(now.addDays(30).addSecs(3600));
        ConfigurationProfile muster;
        muster.name = QStringLiteral("Dr. Anna Muster");
        muster.isDefault = true;
        muster.credentials = {access};
        stored.addExistingProfile(QStringLiteral("zzzzzz"), muster);
        stored.saveProfile(QStringLiteral("zzzzzz"));
    }
    create();
    // Has to be set before initialize(), because the reminder checkup runs during the start-up and
    // would otherwise measure from the real time.
    root->configurationWatcher().setClock([now] { return now; });
    QStringList reminders;
    QObject::connect(&root->configurationWatcher(), &ConfigurationWatcher::sendMessageUpdate,
                     [&](const structure::content::MessageUpdate &update) {
                         for (const structure::content::Message &message : update.messages)
                             reminders << message.title() + ": " + message.text();
                     });

    application->initialize();

    // Sorting makes the comparison independent of the order in which the reminders arrive. Since
    // the whole list is compared, a reminder sent twice would fail the test.
    reminders.sort();
    EXPECT_EQ(reminders,
              (QStringList{"ADSwiss access is expiring: Profile Dr. Anna Muster has an access to ADSwiss that will "
                           "expire in 30 days.",
                           "Empty profile: Profile Praxis Thun contains no credentials. Consider adding one or "
                           "deleting it."}));
}

// --- wiring -----------------------------------------------------------------

// What the parts did, in order, from their own log lines; the watcher's clock
// writes "clock" each time the watcher asks for the time.
QStringList trail(const testsupport::LogCapture &log)
{
    // Maps the beginning of a log line to a short step name. The texts must match the log lines of
    // the library; if one is reworded there, its step silently disappears from the trail.
    const QList<QPair<QString, QString>> marks{
        {"clock", "clock"},
        {"Add/Update profile id", "model profile"},
        {"setCredentials() credentials count:", "republish"},
        {"Checkup triggered", "checkup"},
        {"Approved services:", "services"},
    };
    QStringList steps;
    // Lines that match no mark are skipped. No mark is the beginning of another, so a message adds
    // at most one step.
    for (const testsupport::CapturedMessage &message : log.messages()) {
        for (const auto &mark : marks) {
            if (message.text.startsWith(mark.first))
                steps << mark.second;
        }
    }
    return steps;
}

// Builds the application for each test, with the library's debug output turned on and a clock that
// leaves a line in the log. trail() depends on both.
class WiringTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        // The steps that trail() looks for include debug lines, which a logging category may
        // suppress unless a rule enables them.
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
        create();
        root->configurationWatcher().setClock([] {
            qInfo("clock");
            return QDateTime::currentDateTime();
        });
    }
    // Filter rules apply to the whole process, so they are reset here to keep the debug output out
    // of the tests that follow.
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }
};

TEST_F(WiringTest, ProfileChangesReachTheTrayListThenTheCredentialsThenTheReminders)
{
    // The scenarios share one profile id. "create" stores it and the other two use it, so they
    // cannot be reordered or run alone.
    struct Scenario
    {
        const char *name;
        std::function<void(ConfigurationRepository &, QString &)> change;
        QStringList expected;
    };
    const QList<Scenario> scenarios{
        // The watcher learns of the new, empty profile before anything else.
        {"create", [](ConfigurationRepository &r, QString &id) { id = r.createProfile("Praxis"); },
         {"clock", "model profile", "republish", "checkup"}},
        {"rename", [](ConfigurationRepository &r, QString &id) { r.setProfileName(id, "Praxis Bern"); },
         {"model profile", "republish", "checkup"}},
        {"delete", [](ConfigurationRepository &r, QString &id) { r.removeProfile(id, true); },
         {"republish", "checkup"}},
    };
    QString id;
    for (const Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A new capture for each scenario, so that its trail starts empty.
        testsupport::LogCapture log;
        scenario.change(root->configurationRepository(), id);
        QStringList steps = trail(log);
        // The checkup reads the clock itself.
        while (!steps.isEmpty() && steps.last() == "clock")
            steps.removeLast();
        EXPECT_EQ(steps, scenario.expected) << log.dump().toStdString();
    }
    // The trail of the deletion has no "model profile" step, so this is the check that the removal
    // did reach the tray list.
    EXPECT_EQ(root->configurationModel().profilesViewModel()->profilesListModel()->rowCount(), 0);
}

// Shows the order of two receivers by looking at the second one while the first is being told: the
// slot on the model's signal notes which proxy the network manager has at that moment.
TEST_F(WiringTest, ProxyModeReachesTheModelBeforeTheNetwork)
{
    QList<QNetworkProxy::ProxyType> seenByModel;
    SettingsViewModel *settings = root->configurationModel().settingsViewModel();
    QNetworkAccessManager *network = root->webServiceProvider().networkAccessManager();
    // Brings the repository to a known mode first. Were it already on the system proxy, setting
    // that mode below would be no change.
    if (root->configurationRepository().proxyType() != ConfigurationRepository::NoProxy)
        root->configurationRepository().setProxyType(ConfigurationRepository::NoProxy);
    // Set directly as well, because the line above may have been skipped and the network would
    // then keep whatever proxy it started with.
    network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QObject::connect(settings, &SettingsViewModel::useSystemProxyChanged,
                     [&] { seenByModel << network->proxy().type(); });
    root->configurationRepository().setProxyType(ConfigurationRepository::SystemProxy);
    EXPECT_EQ(network->proxy().type(), QNetworkProxy::DefaultProxy);
    root->configurationRepository().setProxyType(ConfigurationRepository::NoProxy);
    EXPECT_EQ(network->proxy().type(), QNetworkProxy::NoProxy);
    // The model heard each mode while the network still had the one before.
    ASSERT_EQ(seenByModel.size(), 2);
    // On the change to the system proxy the model was told while the network still had NoProxy. On
    // the way back it was told while the network still had DefaultProxy.
    EXPECT_EQ(seenByModel[0], QNetworkProxy::NoProxy);
    EXPECT_EQ(seenByModel[1], QNetworkProxy::DefaultProxy);
}

TEST_F(WiringTest, AccountPagesShowTheNameTheServiceHolds)
{
    ConfigurationService &service = root->configurationService();
    AccountDialogModel &dialog = root->accountDialogModel();
    // Read before the signals are raised. They are emitted from outside, which does not alter the
    // account the service holds, so this stays the name to compare with.
    const QString current = service.account().accountName;

    emit service.accountChanged({true, "anna@praxis.test"});
    EXPECT_EQ(dialog.accountName(), "anna@praxis.test");
    const QString accountPage = dialog.state();

    // The signal names somebody else on purpose. The dialog must show the name that the service
    // holds and not the one in the signal.
    emit service.accountLoginRequested("somebody.else@praxis.test");
    EXPECT_EQ(dialog.loginName(), current);
    EXPECT_NE(dialog.state(), accountPage);
    const QString workingPage = dialog.state();

    emit service.accountErrorReceived("wrong password");
    EXPECT_EQ(dialog.loginName(), current);
    EXPECT_EQ(dialog.errorMessage(), "wrong password");
    EXPECT_NE(dialog.state(), workingPage);

    // For a signed-out account the name does come from the signal, and the error message from the
    // failed login before has to be gone.
    emit service.accountChanged({false, "bob@praxis.test"});
    EXPECT_EQ(dialog.loginName(), "bob@praxis.test");
    EXPECT_TRUE(dialog.errorMessage().isEmpty());
}

TEST_F(WiringTest, OnlyMediWinCBAndHinClientStatusesRecomputeTheServices)
{
    ConfigurationRepository &repository = root->configurationRepository();
    MediWinCBViewModel *view = root->configurationModel().servicesViewModel()->mediWinCbViewModel();
    // Pairs a repository signal with the number of times the services should be recomputed,
    // counted by their log line.
    struct Case
    {
        const char *name;
        std::function<void()> emitIt;
        int recomputed;
    };
    // The lambdas capture by reference, which holds because they are called within this function.
    // The cases leave their values in the view model, and the checks after the loop read them
    // there.
    const QList<Case> cases{
        {"MediWinCB installation", [&] { emit repository.mediWinCBInstallationStatusChanged("installed"); }, 1},
        {"HIN client", [&] { emit repository.hinClientStatusChanged(); }, 1},
        {"AEK Com location", [&] { emit repository.aekComLocationChanged("/opt/aekcom"); }, 0},
        {"eZuweisung installation", [&] { emit repository.eZuweisungInstallationStatusChanged("missing"); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        c.emitIt();
        EXPECT_EQ(trail(log).count("services"), c.recomputed);
    }
    // All three values have to reach the view, including the two whose signals do not cause a
    // recomputation.
    EXPECT_EQ(view->installationStatus(), "installed");
    EXPECT_EQ(view->aekComLocation(), "/opt/aekcom");
    EXPECT_EQ(view->eZuweisungInstallationStatus(), "missing");
}

TEST_F(WiringTest, ReaderStatusReachesRepositoryModelAndTrayOnceEach)
{
    QStringList order;
    QObject::connect(&root->configurationRepository(), &ConfigurationRepository::writeVekaNumberToKeyboardOnCardChanged,
                     [&] { order << "repository"; });
    QObject::connect(root->configurationModel().settingsViewModel(), &SettingsViewModel::readerStatusTypeChanged,
                     [&] { order << "model"; });
    // The tray shows its reader entry only while this service is offered, so it comes before the
    // search for the entry.
    root->applicationModel().setAvailableServices({"CardReader"});
    // The tray shows the status in its native menu's reader entry.
    application->setMenuEnabled(false);
    QAction *reader = trayMenuEntry(QStringLiteral("Wait for service..."));
    ASSERT_NE(reader, nullptr);
    // QAction::changed is raised for any property, the enabled state included. The lambda
    // therefore keeps the last text and notes a step only when the text differs, which is why it
    // is mutable.
    QObject::connect(reader, &QAction::changed, [&, shown = reader->text()]() mutable {
        if (reader->text() != shown) {
            shown = reader->text();
            order << "tray";
        }
    });
    QSignalSpy announced(&root->store(), &ApplicationStore::readerStatusChanged);

    Recorder recorder;
    root->store().registerActionListener(&recorder);
    // Raised as if the service had sent a new status. It becomes a single SET_READER_STATUS
    // action, number 34, and from there the three receivers are told one after the other.
    emit root->webServiceRepository().readerStatusChanged("ok", "vumo", "ready");
    ASSERT_EQ(recorder.actions.size(), 1);
    EXPECT_EQ(static_cast<int>(recorder.actions.first().type), 34);
    EXPECT_EQ(order, (QStringList{"repository", "model", "tray"}));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(root->configurationModel().settingsViewModel()->readerStatus(), "ok");
    EXPECT_EQ(reader->text(), "Card reader connected.");
    EXPECT_TRUE(reader->isEnabled());
}

TEST_F(WiringTest, RegistrationStatesReachTheConfigurationModel)
{
    // A registration state and the log lines it should cause, in order. The lines mix what the
    // view model announces with what the log says about registration calls.
    struct Case
    {
        const char *name;
        QVariantMap state;
        QStringList calls;
    };
    const QVariantMap organizations{{"7601000000001", "Praxis"}};
    // Keys that are absent leave their setters alone. In the first case "registered" is false, as
    // in a fresh model, so no line for it appears, while the check goes on before the result is
    // handled and off after it. An invalid value for availableOrgs is passed over, so no
    // organisations line is expected there.
    const QList<Case> cases{
        {"check running, not registered", {{"registered", false}, {"checkRunning", true}},
         {"check true", "registrationNotFound()", "check false"}},
        {"registered with credential", {{"registered", true}, {"credentialId", "cred-1"}, {"message", "done"}},
         {"message done", "credential cred-1", "registrationAvailable()", "registered true"}},
        {"empty", {}, {"registrationNotFound()"}},
        {"organisations", {{"availableOrgs", organizations}}, {"organisations 1", "registrationNotFound()"}},
        {"invalid organisations", {{"availableOrgs", QVariant()}}, {"registrationNotFound()"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model each time: its setters announce only changes.
        application.reset();
        create();
        MyVaccinesViewModel *view = root->configurationModel().servicesViewModel()->myVaccinesViewModel();
        // The announcements are written to the log instead of a list, so that they fall into one
        // sequence with the library's own lines. noquote() keeps quotation marks out of the text.
        QObject::connect(view, &MyVaccinesViewModel::registrationStatusMessageChanged,
                         [](const QString &m) { qInfo().noquote() << "message" << m; });
        QObject::connect(view, &MyVaccinesViewModel::registrationCheckRunningChanged,
                         [](bool on) { qInfo().noquote() << "check" << on; });
        QObject::connect(view, &MyVaccinesViewModel::availableOrganizationsChanged,
                         [](const QVariantList &l) { qInfo().noquote() << "organisations" << l.size(); });
        QObject::connect(view, &MyVaccinesViewModel::registrationCredentialIdChanged,
                         [](const QString &id) { qInfo().noquote() << "credential" << id; });
        QObject::connect(view, &MyVaccinesViewModel::registeredChanged,
                         [](bool on) { qInfo().noquote() << "registered" << on; });
        testsupport::LogCapture log;
        root->store().dispatch(Actions::registrationStatusChanged(c.state));
        QStringList calls;
        for (const testsupport::CapturedMessage &message : log.messages()) {
            // Messages without a category of their own, such as those of the lambdas above, arrive
            // under "default". The library's lines are picked by how their text begins.
            if (message.category == "default" || message.text.startsWith("registration"))
                calls << message.text;
        }
        EXPECT_EQ(calls, c.calls) << log.dump().toStdString();
        EXPECT_TRUE(log.contains(QtDebugMsg, "Registration state changed to:", "ch.orlaxe.vumo.vumoui.application"));
    }
}

TEST_F(WiringTest, CreatedDossierAddsItsIdentifiersToTheContextPatient)
{
    domain::Patient patient;
    patient.setId("patient-1");
    patient.addIdentifier(domain::util::createVekaNrIdentifier("80756000000000000001"));
    // The context needs its patient before the signal arrives, since the dossier's identifiers are
    // appended to that patient's own.
    root->contextService().setPatient(patient);

    const domain::Identifier dossierId(VumoUILib::buildconstants::myvPatientSystem(), "dossier-7");
    domain::Patient dossier;
    dossier.addIdentifier(dossierId);
    // Repeats the patient's identifier, so that a merge which drops duplicates would end with two
    // entries instead of the expected three.
    dossier.addIdentifier(patient.identifier().first());
    emit root->webServiceRepository().createMyvDossierSuccess(dossier);

    // Duplicates kept, in order.
    const QVector<domain::Identifier> expected{patient.identifier().first(), dossierId, patient.identifier().first()};
    EXPECT_EQ(root->contextService().patient().identifier(), expected);
    EXPECT_EQ(root->modelContext().myVaccinesCreateDossierDialogModel()->state(), "Success");
}

TEST_F(WiringTest, AccessRequestShowsInProgressBeforeItsError)
{
    QStringList states;
    QObject::connect(root->modelContext().myVaccinesGrantAccessDialogModel(),
                     &MyVaccinesGrantAccessDialogModel::stateChanged, [&](const QString &state) { states << state; });
    // The service of the test refuses at once: the request fails.
    service.close();
    // Moves the model to another state first, so that the change to "InProgress" is a real one and
    // gets announced. The list is cleared afterwards to leave this step out.
    root->modelContext().myVaccinesGrantAccessDialogModel()->setState("Success");
    states.clear();
    emit root->store().myvAccessRequested("myv-1", "7601000000000", "org-1", "80756000000000000001");
    ASSERT_FALSE(states.isEmpty());
    // Checked without running the event loop, so the state must change while the signal is being
    // handled and not when an answer comes in.
    EXPECT_EQ(states.first(), "InProgress");
    // The refusal arrives through the event loop. The wait ends as soon as a second state is seen,
    // or fails after 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.size() > 1; }, 20000));
    EXPECT_NE(states.last(), "InProgress");
}

TEST_F(WiringTest, OnlyTheExactCardReaderNameShowsTheReaderEntry)
{
    // The cases run on the same application, so the entry has to appear, go, come back and go
    // again. The lower-case name shows that the comparison respects case.
    for (const auto &c : QList<QPair<QStringList, bool>>{{{"CardReader"}, true}, {{"cardreader"}, false},
                                                         {{"CardReader", "VeKa"}, true}, {{}, false}}) {
        root->applicationModel().setAvailableServices(c.first);
        EXPECT_EQ(root->trayItem().showReader(), c.second) << c.first.join(',').toStdString();
    }
}

TEST_F(WiringTest, NetworkChangesOnlyWriteTheirDebugLines)
{
    testsupport::LogCapture log;
    QNetworkConfiguration configuration;
    // The signals are raised by hand, so the result does not depend on the network of the machine
    // running the test.
    emit root->networkConfigurationManager().configurationChanged(configuration);
    emit root->networkConfigurationManager().onlineStateChanged(false);
    emit root->networkConfigurationManager().onlineStateChanged(true);
    QStringList lines;
    for (const testsupport::CapturedMessage &message : log.messages()) {
        EXPECT_EQ(message.category, "ch.orlaxe.vumo.vumoui.application") << message.text.toStdString();
        EXPECT_EQ(message.type, QtDebugMsg);
        lines << message.text;
    }
    // A lower bound, because the heading for active configurations may be followed by lines that
    // depend on the machine. It has to be fatal, since the first three lines are accessed by index
    // below.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("State of config")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "No active configurations.");
    EXPECT_EQ(lines[2], "There are active configurations:");
    EXPECT_EQ(service.hasPendingConnections(), false);
}

} // namespace
