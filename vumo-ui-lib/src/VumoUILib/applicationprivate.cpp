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
#include <VumoUILib/webservice/localservice.h>

#include <fhir/stu3/consent.h>
#include <fhir/stu3/coverage.h>
#include <fhir/stu3/group.h>
#include <fhir/stu3/immunizationrecommendation.h>
#include <fhir/stu3/organization.h>
#include <fhir/stu3/patient.h>
#include <fhir/stu3/resource.h>

#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QMap>
#include <QQmlContext>
#include <QScreen>
#include <QSettings>
#include <QVector>
#include <QtQml>

QT_WARNING_DISABLE_DEPRECATED

const QLoggingCategory &VumoUIApplicationLogging()
{
    static const QLoggingCategory category("ch.orlaxe.vumo.vumoui.application");
    return category;
}

namespace {

const QString cardReaderService = QStringLiteral("CardReader");

// Every service, in the order the tray offers them.
QStringList allServices()
{
    return {VumoUILib::buildconstants::myvServiceKey(), QStringLiteral("VeKa"), QStringLiteral("ADSwiss-eZuweisung"),
            QStringLiteral("MediWinCB"), cardReaderService};
}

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
    , webServiceProviderMember(webservice::localServiceBaseUrl())
    , webServiceRepositoryMember(webServiceProviderMember)
    , configurationServiceMember(configurationRepositoryMember)
    , configurationRepositoryMember(&applicationStore, &webServiceProviderMember)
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

    registerTypes();
    setUpEngine();

    // Network, hot key, card content, search input and reader entry are
    // wired here by the start-up's own connections.

    // Notification service to the notification adapter: here.

    connect(&systemTrayItem, &SystemTrayItem::checkForUpdates, this, &ApplicationPrivate::checkForUpdates);
    connect(&systemTrayItem, &SystemTrayItem::exitApplication, this, &ApplicationPrivate::exitApplication);

    // Repositories to the store and the store to the models: here.

    connect(&applicationStore, &ApplicationStore::openExternalUrl, this, &ApplicationPrivate::openUrl);
    connect(&applicationStore, &ApplicationStore::openBrowser, this, &ApplicationPrivate::openBrowser);
    connect(&applicationStore, &ApplicationStore::closeBrowser, this, &ApplicationPrivate::closeBrowser);
    connect(&applicationStore, &ApplicationStore::checkForUpdates, this, &ApplicationPrivate::checkForUpdates);

    // The store to the context, the repositories and the watcher, then the
    // message service's connections: here.

    applicationStore.registerActionListener(&webServiceRepositoryMember);
}
QT_WARNING_POP

// The members go in reverse order of declaration, the QML engine last.
ApplicationPrivate::~ApplicationPrivate() = default;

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
    qRegisterMetaType<QVector<domain::Coverage>>("QVector<domain::Coverage>");
    qRegisterMetaType<QVector<domain::Consent>>("QVector<domain::Consent>");
    qRegisterMetaType<QVector<domain::Patient>>("QVector<domain::Patient>");
    qRegisterMetaType<QVector<domain::Organization>>("QVector<domain::Organization>");
    qRegisterMetaType<QVector<domain::ImmunizationRecommendation>>("QVector<domain::ImmunizationRecommendation>");
    qRegisterMetaType<QMap<QString, domain::Resource *>>("QMap<QString,domain::Resource*>");
    qRegisterMetaType<QVector<Credential>>("QVector<Credential>");
    qRegisterMetaType<QList<Credential>>("QList<Credential>");

    const char *uri = "ch.orlaxe.vumo";
    const QString noReason;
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
    qmlRegisterUncreatableType<CoveragesListModel>(uri, 1, 0, "CoveragesModel", noReason);
}

void ApplicationPrivate::setUpEngine()
{
    qmlEngine.addImportPath(QStringLiteral(":/ui/imports"));

    QQmlContext *context = qmlEngine.rootContext();
    context->setContextProperty(QStringLiteral("modelContext"), &modelContextMember);
    context->setContextProperty(QStringLiteral("searchBarController"), &searchBarControllerMember);
    context->setContextProperty(QStringLiteral("applicationModel"), &applicationModelMember);
    context->setContextProperty(QStringLiteral("applicationController"), &applicationControllerMember);
    // "notificationServiceController": the notification service, once it is a member.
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
    requestedServices = services;
    updateEnabledServices();
}

void ApplicationPrivate::initialize()
{
    // The start-up sequence.
}

void ApplicationPrivate::handleCustomUrlScheme(const QUrl &url)
{
    applicationStore.dispatch(Actions::handleCustomUrl(url));
}

void ApplicationPrivate::showUI()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    int number = screens.indexOf(screen);
    if (number < 0)
        number = screens.indexOf(QGuiApplication::primaryScreen());
    applicationModelMember.setScreenNr(qMax(number, 0));
    applicationModelMember.setVisible(true);
    ApplicationHelper::activate();
}

void ApplicationPrivate::hideUI()
{
    applicationModelMember.setVisible(false);
}

void ApplicationPrivate::updateEnabledServices()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("enabledservices"));

    QStringList services = requestedServices.contains(QStringLiteral("all")) ? allServices() : requestedServices;

    const QStringList switchable{QStringLiteral("MediWinCB"), QStringLiteral("ADSwiss-eZuweisung"),
                                 VumoUILib::buildconstants::myvServiceKey(), QStringLiteral("VeKa")};
    for (const QString &name : switchable) {
        if (settings.contains(name)) {
            const bool enabled = settings.value(name).toBool();
            qCWarning(VumoUIApplicationLogging()).noquote()
                << QStringLiteral("Settings override enabled service ") + name + QStringLiteral(": ")
                       + enabledText(enabled);
            if (enabled && !services.contains(name))
                services.append(name);
            else if (!enabled)
                services.removeOne(name);
        } else if (!configurationRepositoryMember.mediWinCBSoftwareFound()) {
            // No decision: only the presence of MediWinCB keeps a service.
            services.removeOne(name);
        }
    }

    if (configurationRepositoryMember.mediWinCBSoftwareFound()) {
        const QSettings topLevel;
        const QString hotKeyKey = QStringLiteral("hotKeyEnabled");
        if (topLevel.contains(hotKeyKey)) {
            const bool enabled = topLevel.value(hotKeyKey).toBool();
            qCWarning(VumoUIApplicationLogging()).noquote()
                << QStringLiteral("Settings override hotkey setting :") + enabledText(enabled);
            setHotKeyEnabled(enabled);
        } else {
            qCInfo(VumoUIApplicationLogging()) << "hotKey is disabled by presence of mediWinCB.";
            setHotKeyEnabled(false);
        }
        qCInfo(VumoUIApplicationLogging()) << "openPatientOnCard and openSearchBaronCard are made default to false."
                                           << " If the user specified these settings they are not changed.";
        configurationRepositoryMember.setOpenPatientOnCardDefault(false);
        configurationRepositoryMember.setOpenSearchBarOnCardDefault(false);
    }

    qCDebug(VumoUIApplicationLogging()) << "Approved services: " << services;
    applicationModelMember.setAvailableServices(services);
}
