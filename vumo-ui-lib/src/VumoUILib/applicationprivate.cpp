/*
 * Builds the library's parts as members, joins them with signal connections and starts them in a
 * fixed order. Changes travel as actions into the store; the store's signals then update the
 * models that QML shows, the shared context and the web service repository. Reports from the
 * repositories come back as actions or go directly to a model. Receivers of one signal are called
 * in the order they were connected, so the order of the connect calls is part of the behaviour.
 * The constructor wires and loads the user interface; initialize later reads the settings and
 * starts the services.
 */
#include "applicationprivate.h"

#include <VumoUILib/actions.h>
#include <VumoUILib/applicationhelper.h>
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/credential.h>
#include <VumoUILib/model/coverageslistmodel.h>
#include <VumoUILib/model/filteredsearchlistmodel.h>
#include <VumoUILib/model/inputbarmodel.h>
#include <VumoUILib/model/insurancemodel.h>
#include <VumoUILib/model/myvaccinescreatedossierdialogmodel.h>
#include <VumoUILib/model/myvaccinesgrantaccessdialogmodel.h>
#include <VumoUILib/model/myvaccinesmodel.h>
#include <VumoUILib/model/myvpreviewmodel.h>
#include <VumoUILib/model/patientmodel.h>
#include <VumoUILib/model/patientpreviewmodel.h>
#include <VumoUILib/model/profilepreviewmodel.h>
#include <VumoUILib/model/searchlistmodel.h>
#include <VumoUILib/model/systray/adswissviewmodel.h>
#include <VumoUILib/model/systray/mediwincbviewmodel.h>
#include <VumoUILib/model/systray/myvaccinesviewmodel.h>
#include <VumoUILib/model/systray/profileslistmodel.h>
#include <VumoUILib/model/systray/profilesviewmodel.h>
#include <VumoUILib/model/systray/servicesviewmodel.h>
#include <VumoUILib/model/systray/settingsviewmodel.h>
#include <VumoUILib/model/systray/vekaviewmodel.h>
#include <VumoUILib/model/userprofilemodel.h>
#include <VumoUILib/model/vekapreviewmodel.h>
#include <VumoUILib/qml/ahvvalidator.h>
#include <VumoUILib/scenegraphbackend.h>
#include <VumoUILib/webservice/localservice.h>

#include <fhir/stu3/consent.h>
#include <fhir/stu3/coverage.h>
#include <fhir/stu3/group.h>
#include <fhir/stu3/immunizationrecommendation.h>
#include <fhir/stu3/organization.h>
#include <fhir/stu3/patient.h>
#include <fhir/stu3/resource.h>

#include <fhir/stu3/util/identifier.h>

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QNetworkProxy>
#include <QQuickTextDocument>
#include <QMap>
#include <QQmlContext>
#include <QScreen>
#include <QSettings>
#include <QTextDocument>
#include <QVector>
#include <QtQml>

// Qt marks the bearer classes used below, QNetworkConfigurationManager and QNetworkConfiguration,
// as deprecated. The warning stays off to the end of the file: the push and pop around the
// constructor restore this state, not the compiler's default.
QT_WARNING_DISABLE_DEPRECATED

const QLoggingCategory &VumoUIApplicationLogging()
{
    // A function-local static is made on first use, so logging works even from code that runs
    // before main, whatever order the globals are built in.
    static const QLoggingCategory category("ch.orlaxe.vumo.vumoui.application");
    return category;
}

namespace {

// One constant for two uses that must agree: the full service list below and the test in the
// constructor that decides whether the tray shows the reader.
const QString cardReaderService = QStringLiteral("CardReader");

// Every service, in the order the tray offers them.
QStringList allServices()
{
    // updateEnabledServices takes this list when "all" is requested. A name it appends because of
    // a settings entry goes to the end instead, so this order holds only for services that were in
    // the list from the start.
    return {VumoUILib::buildconstants::myvServiceKey(), QStringLiteral("VeKa"), QStringLiteral("ADSwiss-eZuweisung"),
            QStringLiteral("MediWinCB"), cardReaderService};
}

// Used for log text only; no decision reads it.
QString enabledText(bool enabled)
{
    return enabled ? QStringLiteral("enabled") : QStringLiteral("disabled");
}

} // namespace

// Some parts are handed parts declared after them; they keep the reference
// and use it only later.
QT_WARNING_PUSH
QT_WARNING_DISABLE_GCC("-Wuninitialized")
ApplicationPrivate::ApplicationPrivate(QObject *parent)
    : QObject(parent)
    , systemTrayItem(QIcon(QStringLiteral(":/ui/svg/vumo-connected.png")), &qmlEngine)
    , applicationStore(configurationServiceMember, configurationRepositoryMember, settingServiceMember,
                       applicationModelMember)
    , webServiceFactory(webServiceProviderMember)
    // The local service's address comes from the settings, read in initialize.
    , webServiceProviderMember(QString())
    , messageServiceMember(this)
    , webServiceRepositoryMember(webServiceProviderMember)
    , configurationServiceMember(configurationRepositoryMember)
    , configurationRepositoryMember(&applicationStore, &webServiceProviderMember)
    , configurationWatcherMember(configurationRepositoryMember, this)
    , notificationServiceMember(settingServiceMember, this)
    , notificationServiceAdapterMember(this)
    , modelContextMember(this)
    , applicationControllerMember(applicationStore, this)
    , contextControllerMember(modelContextMember, this)
    , searchBarControllerMember(applicationStore, this)
    , sysTrayProfilesControllerMember(applicationStore, this)
    , sysTrayMyVaccinesControllerMember(applicationStore, this)
    , sysTrayVekaControllerMember(applicationStore, this)
    , sysTrayAdSwissControllerMember(applicationStore, configurationModelMember, this)
    , sysTrayMediWinCBControllerMember(applicationStore, this)
    , sysTraySettingsControllerMember(applicationStore, this)
{
    // A QML call of Qt.quit() ends the application.
    connect(&qmlEngine, &QQmlEngine::quit, this, &ApplicationPrivate::exitApplication);

    // Must come before setUpEngine: the documents are loaded there, and an import of a module or
    // type that is not registered yet makes the load fail.
    registerTypes();
    // The documents load before the store is connected to the models, so their bindings first show
    // the models' initial values and follow the change signals from then on.
    setUpEngine();

    // The two network connections only feed the log; no proxy or web service setting depends on
    // them.
    connect(&networkConfigurationManagerMember, &QNetworkConfigurationManager::configurationChanged, this,
            &ApplicationPrivate::onNetworkConfigurationChanged);
    connect(&networkConfigurationManagerMember, &QNetworkConfigurationManager::onlineStateChanged, this,
            &ApplicationPrivate::onOnlineStateChanged);
    connect(&hotKeyListener, &KeyboardListener::keyPressed, this, &ApplicationPrivate::onHotKeyPressed);
    // Ahead of the store's own connection to the same signal.
    connect(&contextServiceMember.provider(), &context::Provider::cardContentChanged, this,
            &ApplicationPrivate::onCardContentChanged);
    connect(&applicationModelMember, &ApplicationModel::searchTextEditChanged, this,
            &ApplicationPrivate::onSearchTextEditChanged);
    // The tray entry for the reader follows the approved list, so each list that
    // updateEnabledServices hands to the model also shows or hides the reader.
    connect(&applicationModelMember, &ApplicationModel::availableServicesChanged, this,
            [this](const QStringList &services) { systemTrayItem.setShowReader(services.contains(cardReaderService)); });

    notificationServiceMember.connectToAdapter(&notificationServiceAdapterMember);

    // Signal to signal: the tray's request leaves through this object's own signal, which the
    // public Application forwards in turn. The store's checkForUpdates below joins the same
    // signal.
    connect(&systemTrayItem, &SystemTrayItem::checkForUpdates, this, &ApplicationPrivate::checkForUpdates);
    connect(&systemTrayItem, &SystemTrayItem::exitApplication, this, &ApplicationPrivate::exitApplication);

    // These two calls stand before the connects that follow, and that order counts: for a signal
    // heard by both a model and another part, the receivers connected in here run first.
    connectReposWithStore();
    connectStoreWithModels();

    // The store's openExternalUrl is renamed to openUrl at this step; the two browser signals keep
    // their names.
    connect(&applicationStore, &ApplicationStore::openExternalUrl, this, &ApplicationPrivate::openUrl);
    connect(&applicationStore, &ApplicationStore::openBrowser, this, &ApplicationPrivate::openBrowser);
    connect(&applicationStore, &ApplicationStore::closeBrowser, this, &ApplicationPrivate::closeBrowser);
    connect(&applicationStore, &ApplicationStore::checkForUpdates, this, &ApplicationPrivate::checkForUpdates);

    // The models heard these three first; now the shared context.
    connect(&applicationStore, &ApplicationStore::userProfileChanged, this,
            [this](const domain::Group &group) { contextServiceMember.setUserProfile(group); });
    connect(&applicationStore, &ApplicationStore::patientChanged, this,
            [this](const domain::Patient &patient) { contextServiceMember.setPatient(patient); });
    connect(&applicationStore, &ApplicationStore::patientCleared, this,
            [this] { contextServiceMember.clearPatient(); });
    // Republish the credentials before the reminders are checked.
    connect(&applicationStore, &ApplicationStore::availableCredentialsChanged, &webServiceRepositoryMember,
            &WebServiceRepository::setCredentials);
    // The watcher is the context object of this connection, so the lambda is disconnected when the
    // watcher goes. The credentials in the signal are not passed on: checkup takes no argument
    // here.
    connect(&applicationStore, &ApplicationStore::availableCredentialsChanged, &configurationWatcherMember,
            [this] { configurationWatcherMember.checkup(); });
    // Has to stay after connectStoreWithModels, which connects the dialog to the same signal.
    // Connected earlier, the repository could report an error or a success before the dialog is
    // told that the request has started.
    connect(&applicationStore, &ApplicationStore::createMyvDossierRequested, &webServiceRepositoryMember,
            &WebServiceRepository::onCreateMyvDossierRequested);
    connect(&applicationStore, &ApplicationStore::myvAccessRequested, &webServiceRepositoryMember,
            &WebServiceRepository::onMyvAccessRequested);

    // Only links the message service to its three sources; it is started first of all services in
    // initialize.
    messageServiceMember.connectToNotificationService(&notificationServiceMember);
    messageServiceMember.connectToWebServiceProvider(&webServiceProviderMember);
    messageServiceMember.connectToConfigurationWatcher(&configurationWatcherMember);

    // Besides the two request signals above, the repository listens to the store's actions.
    // Registering it last means that the wiring is complete before it can hear one.
    applicationStore.registerActionListener(&webServiceRepositoryMember);
}
QT_WARNING_POP

// The members go in reverse order of declaration, the QML engine last.
ApplicationPrivate::~ApplicationPrivate() = default;

// Makes value types known to Qt's meta-type system, then the C++ classes to QML. A queued signal
// can only carry an argument whose type is registered under the name used in its signature;
// without that, Qt prints a warning at run time and does not deliver the call. A new type in a
// signal that may cross threads therefore needs an entry here.
void ApplicationPrivate::registerTypes()
{
    qRegisterMetaType<Credential>("Credential");
    qRegisterMetaType<domain::Consent>("domain::Consent");
    qRegisterMetaType<domain::Organization>("domain::Organization");
    qRegisterMetaType<domain::Patient>("domain::Patient");
    qRegisterMetaType<domain::Coverage>("domain::Coverage");
    qRegisterMetaType<domain::ImmunizationRecommendation>("domain::ImmunizationRecommendation");
    qRegisterMetaType<domain::Group>("domain::Group");
    qRegisterMetaType<QList<domain::Coverage>>("QList<domain::Coverage>");
    qRegisterMetaType<QList<domain::Consent>>("QList<domain::Consent>");
    qRegisterMetaType<QList<domain::Patient>>("QList<domain::Patient>");
    qRegisterMetaType<QList<domain::Organization>>("QList<domain::Organization>");
    qRegisterMetaType<QList<domain::ImmunizationRecommendation>>("QList<domain::ImmunizationRecommendation>");
    // QList and QVector are different types in Qt 5, so a container used in both forms needs both
    // entries.
    qRegisterMetaType<QVector<domain::Coverage>>("QVector<domain::Coverage>");
    qRegisterMetaType<QVector<domain::Consent>>("QVector<domain::Consent>");
    qRegisterMetaType<QVector<domain::Patient>>("QVector<domain::Patient>");
    qRegisterMetaType<QVector<domain::Organization>>("QVector<domain::Organization>");
    qRegisterMetaType<QVector<domain::ImmunizationRecommendation>>("QVector<domain::ImmunizationRecommendation>");
    // The name is spelt in Qt's normalized form, without a space after the comma, which is the
    // form in which signatures are compared.
    qRegisterMetaType<QMap<QString, domain::Resource *>>("QMap<QString,domain::Resource*>");
    qRegisterMetaType<QVector<Credential>>("QVector<Credential>");
    qRegisterMetaType<QList<Credential>>("QList<Credential>");

    // The module name, with version 1.0, is what a document writes in its import line. Changing
    // either one breaks the documents at run time, not at compile time.
    const char *uri = "ch.orlaxe.vumo";
    const QString noReason;
    // The only type that a document may create itself. The others are made and owned in C++;
    // registering them as uncreatable lets QML use their names, for typed properties or
    // enumerations, and answers an attempt to create one with the given reason.
    qmlRegisterType<AhvValidator>(uri, 1, 0, "AhvValidator");
    qmlRegisterUncreatableType<ModelContext>(uri, 1, 0, "ModelContext", noReason);
    qmlRegisterUncreatableType<SearchBarController>(uri, 1, 0, "SearchBarController", noReason);
    qmlRegisterUncreatableType<PatientModel>(uri, 1, 0, "PatientModel", noReason);
    qmlRegisterUncreatableType<PatientPreviewModel>(uri, 1, 0, "PatientPreviewModel", noReason);
    qmlRegisterUncreatableType<ProfilePreviewModel>(uri, 1, 0, "ProfilePreviewModel", noReason);
    qmlRegisterUncreatableType<VekaPreviewModel>(uri, 1, 0, "VekaPreviewModel", noReason);
    qmlRegisterUncreatableType<MyvPreviewModel>(uri, 1, 0, "MyvPreviewModel", noReason);
    qmlRegisterUncreatableType<MyVaccinesModel>(uri, 1, 0, "MyVaccinesModel", noReason);
    qmlRegisterUncreatableType<UserProfileModel>(uri, 1, 0, "UserProfileModel", noReason);
    qmlRegisterUncreatableType<InputBarModel>(uri, 1, 0, "InputBarModel", noReason);
    qmlRegisterUncreatableType<SearchListModel>(uri, 1, 0, "SearchListModel", noReason);
    qmlRegisterUncreatableType<FilteredSearchListModel>(uri, 1, 0, "FilteredSearchListModel", noReason);
    qmlRegisterUncreatableType<MyVaccinesCreateDossierDialogModel>(uri, 1, 0, "MyVaccinesCreateDossierDialogModel",
                                                                   noReason);
    qmlRegisterUncreatableType<MyVaccinesGrantAccessDialogModel>(uri, 1, 0, "MyVaccinesGrantAccessDialogModel",
                                                                 noReason);
    // A context property works through the object's meta-object and needs no registration; the
    // entry is for documents that name the type. The MediWinCB controller, for instance, is set as
    // a context property below without an entry in this list.
    qmlRegisterUncreatableType<SysTrayMyVaccinesController>(uri, 1, 0, "SysTrayMyVaccinesController", noReason);
    qmlRegisterUncreatableType<SysTrayVekaController>(uri, 1, 0, "SysTrayVekaController", noReason);
    qmlRegisterUncreatableType<SysTrayAdSwissController>(uri, 1, 0, "SysTrayAdSwissController", noReason);
    qmlRegisterUncreatableType<SysTrayProfilesController>(uri, 1, 0, "SysTrayProfilesController", noReason);
    qmlRegisterUncreatableType<ProfilesListModel>(uri, 1, 0, "ProfilesListModel", noReason);
    qmlRegisterUncreatableType<ProfilesViewModel>(uri, 1, 0, "ProfilesViewModel", noReason);
    qmlRegisterUncreatableType<ServicesViewModel>(uri, 1, 0, "ServicesViewModel", noReason);
    qmlRegisterUncreatableType<SettingsViewModel>(uri, 1, 0, "SettingsViewModel", noReason);
    qmlRegisterUncreatableType<MyVaccinesViewModel>(uri, 1, 0, "MyVaccinesViewModel", noReason);
    qmlRegisterUncreatableType<VeKaViewModel>(uri, 1, 0, "VeKaViewModel", noReason);
    qmlRegisterUncreatableType<ADSwissViewModel>(uri, 1, 0, "ADSwissViewModel", noReason);
    qmlRegisterUncreatableType<MediWinCBViewModel>(uri, 1, 0, "MediWinCBViewModel", noReason);
    qmlRegisterUncreatableType<AccountDialogModel>(uri, 1, 0, "AccountDialogModel", noReason);
    qmlRegisterUncreatableType<ConfigurationModel>(uri, 1, 0, "ConfigurationModel", noReason);
    qmlRegisterUncreatableType<InsuranceModel>(uri, 1, 0, "InsuranceModel", noReason);
    // The QML name differs from the class name here: documents know CoveragesListModel as
    // CoveragesModel.
    qmlRegisterUncreatableType<CoveragesListModel>(uri, 1, 0, "CoveragesModel", noReason);
}

// The order is fixed: rendering backend, import path, context properties, and the documents last.
// A property set after the load would be undefined while the bindings are first evaluated.
void ApplicationPrivate::setUpEngine()
{
    // Before the documents make the first window.
    scenegraphbackend::chooseForThisMachine();
    // The path lies in the compiled-in resources, so the QML modules are found without any files
    // on disk. It must be known before the load, which resolves the imports.
    qmlEngine.addImportPath(QStringLiteral(":/ui/imports"));

    QQmlContext *context = qmlEngine.rootContext();
    // The quoted names are the contract with the documents and need not match the member names:
    // accountDialogModelMember, for example, is sysTrayAccountDialogModel there. The compiler
    // cannot check them. The context stores plain pointers and does not take ownership, so these
    // objects remain members of this class.
    context->setContextProperty(QStringLiteral("modelContext"), &modelContextMember);
    context->setContextProperty(QStringLiteral("searchBarController"), &searchBarControllerMember);
    context->setContextProperty(QStringLiteral("applicationModel"), &applicationModelMember);
    context->setContextProperty(QStringLiteral("applicationController"), &applicationControllerMember);
    context->setContextProperty(QStringLiteral("notificationServiceController"), &notificationServiceMember);
    context->setContextProperty(QStringLiteral("sysTrayAccountDialogModel"), &accountDialogModelMember);
    context->setContextProperty(QStringLiteral("sysTrayConfigurationModel"), &configurationModelMember);
    context->setContextProperty(QStringLiteral("sysTrayProfilesController"), &sysTrayProfilesControllerMember);
    context->setContextProperty(QStringLiteral("sysTrayMyVaccinesController"), &sysTrayMyVaccinesControllerMember);
    context->setContextProperty(QStringLiteral("sysTrayVekaController"), &sysTrayVekaControllerMember);
    context->setContextProperty(QStringLiteral("sysTrayAdSwissController"), &sysTrayAdSwissControllerMember);
    context->setContextProperty(QStringLiteral("sysTrayMediWinCBController"), &sysTrayMediWinCBControllerMember);
    context->setContextProperty(QStringLiteral("sysTraySettingsController"), &sysTraySettingsControllerMember);

    // Errors of the documents go to the engine's own warnings.
    qmlEngine.load(QUrl(QStringLiteral("qrc:/ui/main.qml"), QUrl::TolerantMode));
}

void ApplicationPrivate::setSysTrayIcon(const QIcon &icon)
{
    systemTrayItem.setIcon(icon);
}

void ApplicationPrivate::setMenuEnabled(bool enabled)
{
    systemTrayItem.setMenuEnabled(enabled);
}

bool ApplicationPrivate::menuEnabled() const
{
    return systemTrayItem.menuEnabled();
}

void ApplicationPrivate::setHotKeyEnabled(bool enabled)
{
    // An unchanged value emits nothing. A change touches only the flag: the key itself stays
    // registered, and onHotKeyPressed and onCardContentChanged read the flag each time they run.
    if (hotKeyEnabledFlag == enabled)
        return;
    hotKeyEnabledFlag = enabled;
    emit hotKeyEnabledChanged(enabled);
}

bool ApplicationPrivate::hotKeyEnabled() const
{
    return hotKeyEnabledFlag;
}

void ApplicationPrivate::setEnabledServices(const QStringList &services)
{
    // The request is kept unaltered because the approved list is worked out from it again whenever
    // the MediWinCB or HIN client status changes. Storing the filtered result instead would lose a
    // service for good once it had been dropped.
    requestedServices = services;
    updateEnabledServices();
}

// Starts the parts in order of need: addresses and settings, then the web services and the shared
// context, then the configuration with its accounts, then the hot key, and the store with its
// first actions near the end. Moving a step up can make it run against a part that is not started
// or has no address yet.
void ApplicationPrivate::initialize()
{
    qCDebug(VumoUIApplicationLogging()) << "Initialize VumoUI Application.";
    // Without arguments, QSettings finds its storage by the organization and application names set
    // on QCoreApplication, so the application has to set those before this call.
    const QSettings settings;
    qCDebug(VumoUIApplicationLogging()) << "Use settings from:" << settings.fileName();
    qCDebug(VumoUIApplicationLogging()) << "MyVaccines base url:"
                                        << settings.value(QStringLiteral("myvaccines/url")).toString();

    const QString accountEnabledKey = QStringLiteral("accountEnabled");
    // A missing key and a stored value both end in setEnabled; the branches differ in the log,
    // which tells the default from a choice made in the settings.
    if (!settings.contains(accountEnabledKey)) {
        qCInfo(VumoUIApplicationLogging()) << "Account visibility set to default: false";
        accountDialogModelMember.setEnabled(false);
    } else {
        const QVariant value = settings.value(accountEnabledKey);
        qCInfo(VumoUIApplicationLogging()).noquote()
            << QStringLiteral("Account visibility set from application settings: ") + value.toString();
        // A text value counts as true unless it is empty, "0" or "false" in any case. So
        // "accountEnabled=false" hides the account, while "accountEnabled=no" shows it.
        accountDialogModelMember.setEnabled(value.toBool());
    }

    // Read once: the provider and the context follow the same service.
    const QString localService = webservice::localServiceBaseUrl();
    // The provider was constructed with an empty address, so this has to happen before its own
    // initialize below.
    webServiceProviderMember.setBaseUrl(localService);

    // A working card that shows nothing puzzles the user: say why once.
    if (!hotKeyEnabledFlag)
        qCInfo(VumoUIApplicationLogging()).noquote()
            << QStringLiteral("The search bar stays closed on a card and on the hot key: both are switched on only "
                              "while the local service reports the practice software MediWinCB and the setting "
                              "\"hotKeyEnabled\" is true.");

    // The message service starts before the watcher and the provider it was connected to in the
    // constructor, so a message that arises while those two start meets a running receiver.
    messageServiceMember.initialize();
    configurationWatcherMember.initialize();
    webServiceFactory.initialize();
    webServiceProviderMember.initialize();

    // The repository drops the provider it followed before; only then may it go.
    std::unique_ptr<webservice::LocalContextProvider> localProvider(
        webServiceFactory.createLocalContextProvider(localService, QString()));
    // The context service gets only the raw pointer; ownership moves to the member on the next
    // line. That is why the member has to live as long as the service may use the provider.
    contextServiceMember.reconnectToLocalContextProvider(localProvider.get());
    localContextProviderMember = std::move(localProvider);
    // Waits, at most 30 s, for the context's creation; other events run meanwhile.
    contextServiceMember.initialize();

    configurationServiceMember.initialize();
    configurationRepositoryMember.initialize();
    settingServiceMember.initialize();

    std::unique_ptr<webservice::VumoCloudAccountProvider> cloudProvider(
        webServiceFactory.createVumoCloudAccountProvider(webservice::vumoCloudUrl()));
    // The same two steps as for the local context provider: switch the service to the new object
    // first, then let the member take it over, which releases the one held before.
    configurationServiceMember.reconnectToVumoCloudAccountProvider(cloudProvider.get());
    cloudAccountProviderMember = std::move(cloudProvider);
    // Both the cloud provider and the secret storage are in place here, ahead of the autoLogin
    // call at the end that works on the same service.
    configurationServiceMember.reconnectToSecretStorageService(&secretStorageServiceAdapterMember);

    // Registered whatever the hot-key switch says; the switch decides what a press does.
    try {
        // Ctrl+Space. An exception is caught so that a failed registration costs only the hot key:
        // the store and the sign-in below still start.
        hotKeyListener.setKey(Qt::ControlModifier, Qt::Key_Space);
    } catch (const std::exception &error) {
        qCWarning(VumoUIApplicationLogging()) << "Could not register hot key:" << error.what();
    }
    // The listener gets its key events as native window system events, which pass through the
    // event dispatcher; without this filter a registered key would have no effect. The dispatcher
    // does not own the filter. A null instance means there is no dispatcher for this thread, and
    // the step is skipped.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->installNativeEventFilter(&hotKeyListener);

    applicationModelMember.setDebug(false);
    // The store is started before the first dispatch, and the two clearing actions then go through
    // it, so its listeners begin without a patient or user by the same route as any later change.
    applicationStore.initialize();
    applicationStore.dispatch(Actions::clearPatient());
    applicationStore.dispatch(Actions::clearUser());
    // Reads the version set on QCoreApplication, so the application has to set it before calling
    // initialize.
    applicationModelMember.setVersion(QCoreApplication::applicationVersion());
    // Comes last because its outcome arrives through the account signals, whose handlers fill the
    // account pages; by now all the parts have been started.
    configurationServiceMember.autoLogin();
}

void ApplicationPrivate::handleCustomUrlScheme(const QUrl &url)
{
    // The URL is neither parsed nor checked here; it travels as the action's payload and its
    // receiver has to interpret it.
    applicationStore.dispatch(Actions::handleCustomUrl(url));
}

// Opens the search window on the screen that holds the mouse pointer. With two screens and the
// pointer on the second, indexOf gives 1 and the window goes there.
void ApplicationPrivate::showUI()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    int number = screens.indexOf(screen);
    // screenAt returns null when the pointer lies on no screen, and indexOf then gives -1, so the
    // primary screen is used. If that is not in the list either, as with no screen at all, the
    // qMax below turns -1 into 0.
    if (number < 0)
        number = screens.indexOf(QGuiApplication::primaryScreen());
    // The number is set before the window becomes visible, so that it appears on the right screen
    // at once instead of jumping there.
    applicationModelMember.setScreenNr(qMax(number, 0));
    applicationModelMember.setVisible(true);
    // Must follow setVisible: activate skips windows that are not visible, so called earlier it
    // would leave the search window without the focus.
    ApplicationHelper::activate();
}

void ApplicationPrivate::hideUI()
{
    applicationModelMember.setVisible(false);
}

// Works out the approved services from the request, the settings and the presence of MediWinCB,
// and starts from the request each time. A settings entry decides first; without one, a switchable
// service stays only while MediWinCB is found. With {"VeKa", "CardReader"} requested, no settings
// and no MediWinCB, VeKa is removed and CardReader remains; with VeKa set to true in the settings,
// both remain.
void ApplicationPrivate::updateEnabledServices()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("enabledservices"));

    // "all" wins over any names beside it: {"all", "VeKa"} gives the full list of five, with VeKa
    // in it once.
    QStringList services = requestedServices.contains(QStringLiteral("all")) ? allServices() : requestedServices;

    // CardReader is not in this list, so neither the settings nor a missing MediWinCB takes it
    // away: it is approved exactly when it was requested. The order here is also the order in
    // which names added by the settings are appended.
    const QStringList switchable{QStringLiteral("MediWinCB"), QStringLiteral("ADSwiss-eZuweisung"),
                                 VumoUILib::buildconstants::myvServiceKey(), QStringLiteral("VeKa")};
    for (const QString &name : switchable) {
        // Asks whether the entry exists, not only for its value: a missing entry and one set to
        // false both read as false but are handled differently. False removes the service even
        // when MediWinCB is present.
        if (settings.contains(name)) {
            const bool enabled = settings.value(name).toBool();
            qCWarning(VumoUIApplicationLogging()).noquote()
                << QStringLiteral("Settings override enabled service ") + name + QStringLiteral(": ")
                       + enabledText(enabled);
            // The contains test keeps a requested service from being listed twice. An enabled
            // service that is already in the list fails both conditions and stays where it is.
            // removeOne takes out a single occurrence, so the request should name each service
            // once.
            if (enabled && !services.contains(name))
                services.append(name);
            else if (!enabled)
                services.removeOne(name);
        } else if (!configurationRepositoryMember.mediWinCBSoftwareFound()) {
            // No decision: only the presence of MediWinCB keeps a service.
            services.removeOne(name);
        }
    }

    // Runs only while MediWinCB is found; otherwise the hot key flag and the two card defaults
    // keep whatever value they have.
    if (configurationRepositoryMember.mediWinCBSoftwareFound()) {
        // A second object is needed because the first one is inside the group "enabledservices",
        // where the key would be looked up as "enabledservices/hotKeyEnabled".
        const QSettings topLevel;
        const QString hotKeyKey = QStringLiteral("hotKeyEnabled");
        if (topLevel.contains(hotKeyKey)) {
            const bool enabled = topLevel.value(hotKeyKey).toBool();
            qCWarning(VumoUIApplicationLogging()).noquote()
                << QStringLiteral("Settings override hotkey setting :") + enabledText(enabled);
            // Uses the setter, so listeners hear about a real change. This overrides what the
            // application set through setHotKeyEnabled, and it does so again at each
            // recalculation.
            setHotKeyEnabled(enabled);
        } else {
            qCInfo(VumoUIApplicationLogging()) << "hotKey is disabled by presence of mediWinCB.";
            // With MediWinCB present, a missing entry means off; only an explicit true keeps the
            // hot key and the opening on a card.
            setHotKeyEnabled(false);
        }
        qCInfo(VumoUIApplicationLogging()) << "openPatientOnCard and openSearchBaronCard are made default to false."
                                           << " If the user specified these settings they are not changed.";
        // These set the defaults, not the values, so a choice the user has already made stays in
        // force.
        configurationRepositoryMember.setOpenPatientOnCardDefault(false);
        configurationRepositoryMember.setOpenSearchBarOnCardDefault(false);
    }

    qCDebug(VumoUIApplicationLogging()) << "Approved services: " << services;
    // Replaces the whole list; the handler connected in the constructor takes the tray's reader
    // entry from it.
    applicationModelMember.setAvailableServices(services);
}

// Joins the sources of news to their receivers. Results that belong to the shared state, such as
// accessibility and reader status, are dispatched as actions, so the store remains the one place
// that changes it. News that concerns a single dialog or page goes directly to its model.
void ApplicationPrivate::connectReposWithStore()
{
    WebServiceRepository *const repository = &webServiceRepositoryMember;
    ConfigurationRepository *const configuration = &configurationRepositoryMember;
    ConfigurationModel *const model = &configurationModelMember;

    connect(repository, &WebServiceRepository::myvAccessibleChanged, this,
            [this](bool accessible) { applicationStore.dispatch(Actions::setMyvAccessible(accessible)); });
    connect(repository, &WebServiceRepository::myvAccessibleStatusMessageChanged, this, [this](const QString &message) {
        applicationStore.dispatch(Actions::setMyvAccessibleStatusMessage(message));
    });
    connect(repository, &WebServiceRepository::readerStatusChanged, this,
            [this](const QString &status, const QString &type, const QString &message) {
                applicationStore.dispatch(Actions::setReaderStatus(status, type, message));
            });
    // Bypasses the store: the flag is set on the application model without an action.
    connect(repository, &WebServiceRepository::serviceIsSynchronizingChanged, this,
            [this](bool synchronizing) { applicationModelMember.setIsSynchronizing(synchronizing); });
    // Here the store attaches itself to the provider's signals. The constructor connects
    // onCardContentChanged before it calls this method, so for a new card the window opens and the
    // number is typed before the store handles the card.
    applicationStore.reconnectToContextProvider(contextServiceMember.provider());
    connect(repository, &WebServiceRepository::myvServicePresentChanged, &modelContextMember,
            &ModelContext::onMyvServicePresentChanged);
    connect(repository, &WebServiceRepository::createMyvDossierError, &modelContextMember,
            &ModelContext::onCreateMyvDossierError);
    // Direct, so onDossierCreated has finished when the repository's emit returns, and the
    // context's patient already carries the new identifiers for whatever the repository does next.
    connect(repository, &WebServiceRepository::createMyvDossierSuccess, repository,
            [this](const domain::Patient &dossier) { onDossierCreated(dossier); }, Qt::DirectConnection);
    connect(repository, &WebServiceRepository::myvAccessRequestSuccess, &modelContextMember,
            &ModelContext::onRequestMyvAccessSuccess);
    connect(repository, &WebServiceRepository::myvAccessRequestError, &modelContextMember,
            &ModelContext::onRequestMyvAccessError);

    // Clicked notification buttons reach the store only this way.
    connect(&notificationServiceMember, &VumoUILib::NotificationService::dispatchAction, &applicationStore,
            &ApplicationStore::dispatch);

    // Each profile change: the tray's list first, then the store, which
    // republishes the credentials.
    connect(configuration, &ConfigurationRepository::profileAdded, this, [this](const QString &id) {
        configurationModelMember.addProfile(id, configurationRepositoryMember.getProfileById(id));
    });
    // profileCreated is a signal of its own beside profileAdded; of the receivers connected here,
    // only the watcher hears it.
    connect(configuration, &ConfigurationRepository::profileCreated, &configurationWatcherMember,
            &ConfigurationWatcher::onProfileCreated);
    // Adding, updating and deleting end in the same store slot, so the store is told that a
    // profile changed but not in which way.
    connect(configuration, &ConfigurationRepository::profileAdded, &applicationStore, &ApplicationStore::onProfileChanged);
    connect(configuration, &ConfigurationRepository::profileUpdated, this, [this](const QString &id) {
        configurationModelMember.updateProfile(id, configurationRepositoryMember.getProfileById(id));
    });
    connect(configuration, &ConfigurationRepository::profileUpdated, &applicationStore,
            &ApplicationStore::onProfileChanged);
    // Passes the id alone, unlike the two handlers above, which fetch the profile from the
    // repository.
    connect(configuration, &ConfigurationRepository::profileDeleted, this,
            [this](const QString &id) { configurationModelMember.removeProfile(id); });
    connect(configuration, &ConfigurationRepository::profileDeleted, &applicationStore,
            &ApplicationStore::onProfileChanged);

    // The tray's switches follow what the repository reports, so a value changed by a default or
    // by a new reader type shows up there as well.
    connect(configuration, &ConfigurationRepository::openPatientOnCardChanged, model,
            &ConfigurationModel::onOpenPatientOnCardChanged);
    connect(configuration, &ConfigurationRepository::openSearchBarOnCardChanged, model,
            &ConfigurationModel::onOpenSearchBarOnCardChanged);
    connect(configuration, &ConfigurationRepository::writeVekaNumberToKeyboardOnCardChanged, model,
            &ConfigurationModel::onWriteVekaNumberToKeyboardOnCardChanged);
    connect(configuration, &ConfigurationRepository::proxyTypeChanged, model, &ConfigurationModel::onProxyTypeChanged);
    // The same signal has two receivers: the model shows the choice, and onProxyTypeChanged
    // applies it to the web services.
    connect(configuration, &ConfigurationRepository::proxyTypeChanged, this, &ApplicationPrivate::onProxyTypeChanged);
    connect(configuration, &ConfigurationRepository::credentialAdditionADSwissStateChanged, model,
            &ConfigurationModel::onCredentialAdditionADSwissStateChanged);
    connect(configuration, &ConfigurationRepository::localHinIdsChanged, model, &ConfigurationModel::onLocalHinIdsChanged);
    connect(configuration, &ConfigurationRepository::hinContactProgress, model, &ConfigurationModel::onHinContactProgress);
    connect(configuration, &ConfigurationRepository::hinContactError, model, &ConfigurationModel::onHinContactError);
    connect(configuration, &ConfigurationRepository::hinClientError, model, &ConfigurationModel::onHinClientError);
    connect(configuration, &ConfigurationRepository::newADSwissAccessToken, model,
            &ConfigurationModel::onNewADSwissAccessToken);
    connect(configuration, &ConfigurationRepository::detailsForHinIdFound, model,
            &ConfigurationModel::onDetailsForHinIdFound);

    // The account pages show the name the configuration service holds now,
    // not the one a sign-in attempt carried.
    ConfigurationService *const account = &configurationServiceMember;
    // This and the next two connections are direct: the page is replaced within the emission, so
    // successive account signals change it in the order in which they were emitted.
    connect(account, &ConfigurationService::accountChanged, account,
            [this](const ConfigurationService::Account &current) { onAccountChanged(current); }, Qt::DirectConnection);
    connect(account, &ConfigurationService::accountLoginRequested, account,
            [this] {
                accountDialogModelMember.setLoginPageWorking({configurationServiceMember.account().accountName, {}});
            },
            Qt::DirectConnection);
    connect(account, &ConfigurationService::accountErrorReceived, account,
            [this](const QString &error) {
                // Returns from the working page to the login page with the account name kept and
                // the error text added. onAccountChanged builds the same page with an empty error,
                // which removes the text again.
                accountDialogModelMember.setLoginPage({configurationServiceMember.account().accountName, {}, error});
            },
            Qt::DirectConnection);

    connect(configuration, &ConfigurationRepository::mediWinCBInstallationStatusChanged, configuration,
            [this](const QString &status) {
                qCDebug(VumoUIApplicationLogging()) << "MediWinCB installation status changed. Set view model.";
                mediWinCBViewModel().setInstallationStatus(status);
                // Whether MediWinCB is found may just have changed, and updateEnabledServices asks
                // for it anew. Services without a settings entry can therefore appear or disappear
                // while the program runs, and the hot key flag can change too.
                updateEnabledServices();
            },
            Qt::DirectConnection);
    connect(configuration, &ConfigurationRepository::aekComLocationChanged, configuration,
            [this](const QString &location) {
                qCDebug(VumoUIApplicationLogging()) << "AEK Com location changed. Set view model.";
                mediWinCBViewModel().setAekComLocation(location);
            },
            Qt::DirectConnection);
    connect(configuration, &ConfigurationRepository::eZuweisungInstallationStatusChanged, configuration,
            [this](const QString &status) {
                qCDebug(VumoUIApplicationLogging()) << "eZuweisung installation status changed. Set view model.";
                mediWinCBViewModel().setEZuweisungInstallationStatus(status);
            },
            Qt::DirectConnection);
    // The status in the signal is not used; the signal only prompts a new calculation from the
    // request, the settings and the presence of MediWinCB.
    connect(configuration, &ConfigurationRepository::hinClientStatusChanged, configuration,
            [this] { updateEnabledServices(); }, Qt::DirectConnection);

    // Dereferences the settings view model, so the configuration model has to own one by the time
    // the constructor runs this.
    settingServiceMember.connectToSettingsViewModel(*configurationModelMember.settingsViewModel());
    connect(&notificationServiceMember, &VumoUILib::NotificationService::notificationServerChanged,
            configurationModelMember.settingsViewModel(), &SettingsViewModel::setNotificationServerAnswers);
}

// Carries the store's changes to the models, the tray and the configuration repository. The
// constructor adds the shared context and the web service repository to some of the same signals
// only after this call, so the models hear those first.
void ApplicationPrivate::connectStoreWithModels()
{
    ApplicationStore *const store = &applicationStore;
    ModelContext *const context = &modelContextMember;
    ConfigurationModel *const model = &configurationModelMember;

    connect(store, &ApplicationStore::userProfileChanged, context, &ModelContext::setUserProfile);
    connect(store, &ApplicationStore::patientChanged, context, &ModelContext::setPatient);
    connect(store, &ApplicationStore::patientCoveragesChanged, context, &ModelContext::onPatientCoveragesChanged);
    connect(store, &ApplicationStore::patientDataChanged, context, &ModelContext::onPatientDataChanged);
    connect(store, &ApplicationStore::patientInsurerChanged, context, &ModelContext::onPatientInsurerChanged);
    connect(store, &ApplicationStore::patientImmunizationRecommendationsChanged, context,
            &ModelContext::onPatientImmunizationRecommendationsChanged);
    connect(store, &ApplicationStore::grantedCredentialsChanged, context, &ModelContext::onGrantedCredentialsChanged);
    connect(store, &ApplicationStore::patientCleared, context, &ModelContext::clearPatient);
    connect(store, &ApplicationStore::matchingItemsChanged, context, &ModelContext::processMatchingItems);
    connect(store, &ApplicationStore::inputChanged, context, &ModelContext::setInput);
    connect(store, &ApplicationStore::cardContentChanged, context, &ModelContext::onCardContentChanged);
    connect(store, &ApplicationStore::previewItemChanged, context, &ModelContext::previewItem);
    connect(store, &ApplicationStore::possibleOrganizationsChanged, context, &ModelContext::setPossibleOrganizations);
    // The dialogs show "InProgress" before the repository starts the request.
    connect(store, &ApplicationStore::myvAccessRequested, store, [this] { modelContextMember.onRequestMyvAccessStarted(); },
            Qt::DirectConnection);
    connect(store, &ApplicationStore::createMyvDossierRequested, store,
            [this] { modelContextMember.onCreateMyvDossierRequested(); }, Qt::DirectConnection);

    connect(store, &ApplicationStore::credentialAddedMyvaccinesStateChanged, model,
            &ConfigurationModel::credentialAdditionMyvaccinesStateChanged);
    // The first argument is left unnamed because the map alone drives the registration dialog.
    connect(store, &ApplicationStore::registrationStateChanged, this,
            [this](const QString &, const QVariantMap &state) { onRegistrationStateChanged(state); });
    connect(store, &ApplicationStore::importCredentialsPasswordAsked, model,
            &ConfigurationModel::importCredentialsPasswordAsked);
    connect(store, &ApplicationStore::importCredentialsFinished, model, &ConfigurationModel::importCredentialsFinished);
    // A refused import comes back through a callback, not through a store signal. The lambda
    // captures the local pointer by value; a capture by reference would dangle as soon as this
    // method returns. The model is a member, so the pointer stays good while this object lives.
    configurationRepositoryMember.setImportRefusedHandler(
        [model](const QString &profileId, const QString &service, const QString &reason) {
            model->importCredentialsRefused(profileId, service, reason);
        });
    connect(store, &ApplicationStore::zsrDialogZsrForGlnChanged, model, &ConfigurationModel::onZsrDialogZsrForGlnChanged);
    connect(store, &ApplicationStore::zsrDialogNameForZsrChanged, model, &ConfigurationModel::onZsrDialogNameForZsrChanged);
    connect(store, &ApplicationStore::clearZsrDialog, model, &ConfigurationModel::onClearZsrDialog);
    connect(store, &ApplicationStore::serviceAvailabilityChanged, model, &ConfigurationModel::onServiceAvailabilityChanged);
    connect(store, &ApplicationStore::myvAccessibilityChanged, model, &ConfigurationModel::onMyvAccessibilityChanged);
    connect(store, &ApplicationStore::myvAccessibleStatusMessageChanged, model,
            &ConfigurationModel::onMyvAccessibleStatusMessageChanged);
    // The repository first: a new reader type updates the typing setting the
    // model shows before the model hears the status.
    connect(store, &ApplicationStore::readerStatusChanged, &configurationRepositoryMember,
            &ConfigurationRepository::onReaderStatusChanged);
    connect(store, &ApplicationStore::readerStatusChanged, model, &ConfigurationModel::onReaderStatusChanged);
    connect(store, &ApplicationStore::readerStatusChanged, &systemTrayItem, &SystemTrayItem::onReaderStatusChanged);
    // The result of the browser sign-in, a code or an error, goes from the store to the model that
    // holds the credential dialog's state.
    connect(store, &ApplicationStore::newADSwissAuthCode, model, &ConfigurationModel::onNewADSwissAuthCode);
    connect(store, &ApplicationStore::errorADSwissAuthCode, model, &ConfigurationModel::onErrorADSwissAuthCode);
}

// Writes one log line per change and alters nothing.
void ApplicationPrivate::onNetworkConfigurationChanged(const QNetworkConfiguration &configuration)
{
    const QNetworkConfiguration::StateFlags state = configuration.state();
    QString text;
    // Qt's state flags contain one another: Active includes the bits of Discovered, which include
    // Defined. A plain test for any common bit would call a merely defined configuration active,
    // so the whole mask is compared. An active one logs "active,discovered,defined", a discovered
    // one ",discovered,defined" with the leading comma.
    if ((state & QNetworkConfiguration::Active) == QNetworkConfiguration::Active)
        text += QStringLiteral("active");
    if ((state & QNetworkConfiguration::Discovered) == QNetworkConfiguration::Discovered)
        text += QStringLiteral(",discovered");
    // Defined and Undefined are single bits, so testing for a non-zero result is enough.
    if (state & QNetworkConfiguration::Defined)
        text += QStringLiteral(",defined");
    if (state & QNetworkConfiguration::Undefined)
        text += QStringLiteral(",undefined");
    qCDebug(VumoUIApplicationLogging()) << "State of config" << configuration.name()
                                        << "changed. BearerType:" << configuration.bearerTypeName()
                                        << ", state:" << text;
}

void ApplicationPrivate::onOnlineStateChanged(bool online)
{
    // Going offline is logged without a list, as there is nothing active to name.
    if (!online) {
        qCDebug(VumoUIApplicationLogging()) << "No active configurations.";
        return;
    }
    qCDebug(VumoUIApplicationLogging()) << "There are active configurations:";
    // The Active filter leaves out configurations that are known but not in use.
    const QList<QNetworkConfiguration> active =
        networkConfigurationManagerMember.allConfigurations(QNetworkConfiguration::Active);
    for (const QNetworkConfiguration &configuration : active)
        qCDebug(VumoUIApplicationLogging()) << "Configuration:" << configuration.name() << ","
                                            << configuration.bearerTypeName();
}

// The key works as a toggle on the application model's visible flag, so a window that was opened
// by a card is closed by the next press. While the flag is off, a press is ignored although the
// key is still registered.
void ApplicationPrivate::onHotKeyPressed()
{
    if (!hotKeyEnabledFlag)
        return;
    if (applicationModelMember.isVisible())
        applicationModelMember.setVisible(false);
    else
        showUI();
}

void ApplicationPrivate::onCardContentChanged(const domain::Patient &cardPatient)
{
    // All three conditions must hold: hot key flag, setting and a name on the card. Card content
    // without a patient name therefore does not open the window, and it does not close an open one
    // either.
    if (hotKeyEnabledFlag && configurationRepositoryMember.openSearchBarOnCard() && !cardPatient.name().isEmpty())
        showUI();

    // Typed whatever the window does.
    if (!configurationRepositoryMember.writeVekaNumberToKeyboardOnCard())
        return;
    // Independent of the hot key flag: the typing has its own setting, tested just above.
    const QVector<domain::Identifier> numbers = domain::util::findVekaNrIdentifier(cardPatient.identifier());
    if (numbers.isEmpty()) {
        qCInfo(VumoUIApplicationLogging())
            << "No veka numbers found for card content. Aborting writing of veka number to keyboard.";
        return;
    }
    // Emits the adapter's signal on its behalf: the library only asks for the typing, and whoever
    // is connected to the adapter carries it out. If the card holds several numbers, the first one
    // found is sent.
    emit actionAdapterMember.emulateKeyboard(numbers.first().value());
}

void ApplicationPrivate::onSearchTextEditChanged()
{
    // The highlighter keeps the first document it was given.
    QQuickTextDocument *edit = applicationModelMember.searchTextEdit();
    // Does nothing for a null edit, which leaves the highlighter free for the next one that is
    // announced.
    if (edit && !searchInputHighlighter.document())
        searchInputHighlighter.setDocument(edit->textDocument());
}

// Adds the new dossier's identifiers to the patient in the shared context. A patient with two
// identifiers and a dossier with one gives three, the dossier's at the end.
void ApplicationPrivate::onDossierCreated(const domain::Patient &dossier)
{
    // Duplicates are kept: the context's patient gets every returned id.
    domain::Patient patient = contextServiceMember.patient();
    QVector<domain::Identifier> identifiers = patient.identifier();
    identifiers += dossier.identifier();
    patient.setIdentifier(identifiers);
    // The patient is written back before the dialog is told of the success, so a user who sees
    // that message already works with a patient who has the dossier's identifiers.
    contextServiceMember.setPatient(patient);
    modelContextMember.onCreateMyvDossierSuccess();
}

void ApplicationPrivate::onProxyTypeChanged(ConfigurationRepository::ProxyType proxyType)
{
    // There is no default branch: a value other than these two leaves the proxy as it is.
    switch (proxyType) {
    case ConfigurationRepository::SystemProxy:
        // DefaultProxy holds no address of its own; it tells Qt to use the proxy configured for
        // the application as a whole. NoProxy below asks for a direct connection even if such a
        // proxy is set.
        webServiceProviderMember.setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy, QString(), 0));
        break;
    case ConfigurationRepository::NoProxy:
        webServiceProviderMember.setProxy(QNetworkProxy(QNetworkProxy::NoProxy, QString(), 0));
        break;
    }
}

// Chooses between two pages: the account page when signed in, otherwise the login page. The latter
// is given the account name as well, so the name need not be typed again after a sign-out.
void ApplicationPrivate::onAccountChanged(const ConfigurationService::Account &account)
{
    if (account.loggedIn)
        accountDialogModelMember.setAccountPage({account.accountName});
    else
        accountDialogModelMember.setLoginPage({account.accountName, {}, {}});
}

// Unpacks the registration state into separate calls on the model. A key that is missing from the
// map gives an invalid QVariant, which reads as an empty text or as false.
void ApplicationPrivate::onRegistrationStateChanged(const QVariantMap &state)
{
    qCDebug(VumoUIApplicationLogging()) << "Registration state changed to:" << state;
    ConfigurationModel &model = configurationModelMember;
    // Called for each update, so a state without a message clears the text shown before.
    model.registrationStatusMessageChanged(state.value(QStringLiteral("message")).toString());
    if (state.value(QStringLiteral("checkRunning")).toBool())
        model.registrationCheckStarted();
    // A key that holds no valid value leaves the model as it is.
    const QVariant organizations = state.value(QStringLiteral("availableOrgs"));
    // Tells a missing list from an empty one: without the key the model keeps its organizations,
    // while an empty map is valid and replaces them with none.
    if (organizations.isValid())
        model.registrationOrganizationsChanged(organizations.toMap());
    const QVariant credentialId = state.value(QStringLiteral("credentialId"));
    if (credentialId.isValid())
        model.registrationCredentialIdChanged(credentialId.toString());
    // Exactly one of the two calls is made for each update, after the credential id has been
    // handed over, so the model already has the id when it hears that the registration is
    // available.
    if (state.value(QStringLiteral("registered")).toBool())
        model.registrationAvailable();
    else
        model.registrationNotFound();
}

MediWinCBViewModel &ApplicationPrivate::mediWinCBViewModel()
{
    // Follows two pointers without a test, so the configuration model must have built its services
    // view model and the MediWinCB model inside it before the first status signal arrives. The
    // reference is looked up anew for each use and is not stored.
    return *configurationModelMember.servicesViewModel()->mediWinCbViewModel();
}
