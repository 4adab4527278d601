#pragma once

// The composition root: holds every long-lived part of the library by value,
// builds them in one fixed order (the order of declaration below), registers
// the QML types, loads the QML user interface and wires the parts together.
// Destruction runs in reverse, so the QML engine goes last.

#include <VumoUILib/actionadapter.h>
#include <VumoUILib/controller/applicationcontroller.h>
#include <VumoUILib/applicationstore.h>
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationservice.h>
#include <VumoUILib/configurationwatcher.h>
#include <VumoUILib/context/contextcontroller.h>
#include <VumoUILib/contextservice.h>
#include <VumoUILib/controller/searchbarcontroller.h>
#include <VumoUILib/controller/systrayadswisscontroller.h>
#include <VumoUILib/controller/systraymediwincbcontroller.h>
#include <VumoUILib/controller/systraymyvaccinescontroller.h>
#include <VumoUILib/controller/systrayprofilescontroller.h>
#include <VumoUILib/controller/systraysettingscontroller.h>
#include <VumoUILib/controller/systrayvekacontroller.h>
#include <VumoUILib/keyboardlistener.h>
#include <VumoUILib/messageservice.h>
#include <VumoUILib/model/applicationmodel.h>
#include <VumoUILib/model/modelcontext.h>
#include <VumoUILib/model/systray/accountdialogmodel.h>
#include <VumoUILib/model/systray/configurationmodel.h>
#include <VumoUILib/notificationservice.h>
#include <VumoUILib/notificationserviceadapter.h>
#include <VumoUILib/searchhighlighter.h>
#include <VumoUILib/secretstorageserviceadapter.h>
#include <VumoUILib/settingservice.h>
#include <VumoUILib/systemtray/systemtrayitem.h>
#include <VumoUILib/webservice.h>
#include <VumoUILib/webservice/localcontextprovider.h>
#include <VumoUILib/webservice/vumocloudaccountprovider.h>
#include <VumoUILib/webservicerepository.h>
#include <VumoUILib/webserviceprovider.h>

#include <QIcon>
#include <QLoggingCategory>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

#include <QNetworkConfigurationManager>

class MediWinCBViewModel;

// The category of the composition root's start-up, switches and wiring.
const QLoggingCategory &VumoUIApplicationLogging();

// The network configuration manager is deprecated in Qt 5.15 but still the
// only source of its two signals.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

class ApplicationPrivate : public QObject
{
    Q_OBJECT

public:
    // The facade is the parent. Builds the whole library, registers the QML
    // types and loads "qrc:/ui/main.qml"; sends no request, starts no timer.
    explicit ApplicationPrivate(QObject *parent);
    ~ApplicationPrivate() override;

    void setSysTrayIcon(const QIcon &icon);
    void setMenuEnabled(bool enabled);
    bool menuEnabled() const;
    // Emits hotKeyEnabledChanged only when the value changes.
    void setHotKeyEnabled(bool enabled);
    bool hotKeyEnabled() const;
    // Stores the requested services and recomputes the offered ones, also
    // when the list is the same as before.
    void setEnabledServices(const QStringList &services);
    QStringList enabledServices() const { return requestedServices; }

    void initialize();

    VumoUILib::ActionAdapter *actionAdapter() { return &actionAdapterMember; }
    VumoUILib::NotificationServiceAdapter *notificationServiceAdapter() { return &notificationServiceAdapterMember; }
    VumoUILib::secretstorage::ServiceAdapter *secretStorageServiceAdapter()
    {
        return &secretStorageServiceAdapterMember;
    }

    // Dispatches the URL, unchecked, as a custom-URL action.
    void handleCustomUrlScheme(const QUrl &url);
    // Shows the search-bar window on the screen under the mouse cursor and
    // brings the application to the front.
    void showUI();
    void hideUI();

    // The offered services from the requested ones, the user's switches in
    // the group "enabledservices" and the presence of the MediWinCB software.
    void updateEnabledServices();

    // The parts, for the start-up and for tests.
    QQmlApplicationEngine &engine() { return qmlEngine; }
    KeyboardListener &keyboardListener() { return hotKeyListener; }
    SearchHighlighter &searchHighlighter() { return searchInputHighlighter; }
    SystemTrayItem &trayItem() { return systemTrayItem; }
    ApplicationStore &store() { return applicationStore; }
    WebService &webService() { return webServiceFactory; }
    WebServiceProvider &webServiceProvider() { return webServiceProviderMember; }
    ContextService &contextService() { return contextServiceMember; }
    MessageService &messageService() { return messageServiceMember; }
    WebServiceRepository &webServiceRepository() { return webServiceRepositoryMember; }
    ConfigurationService &configurationService() { return configurationServiceMember; }
    ConfigurationRepository &configurationRepository() { return configurationRepositoryMember; }
    ConfigurationWatcher &configurationWatcher() { return configurationWatcherMember; }
    // Null before the start-up made it.
    webservice::LocalContextProvider *localContextProvider() { return localContextProviderMember.get(); }
    SettingService &settingService() { return settingServiceMember; }
    VumoUILib::NotificationService &notificationService() { return notificationServiceMember; }
    AccountDialogModel &accountDialogModel() { return accountDialogModelMember; }
    ApplicationModel &applicationModel() { return applicationModelMember; }
    ConfigurationModel &configurationModel() { return configurationModelMember; }
    ModelContext &modelContext() { return modelContextMember; }
    ApplicationController &applicationController() { return applicationControllerMember; }
    ContextController &contextController() { return contextControllerMember; }
    SearchBarController &searchBarController() { return searchBarControllerMember; }
    SysTrayProfilesController &sysTrayProfilesController() { return sysTrayProfilesControllerMember; }
    SysTrayMyVaccinesController &sysTrayMyVaccinesController() { return sysTrayMyVaccinesControllerMember; }
    SysTrayVekaController &sysTrayVekaController() { return sysTrayVekaControllerMember; }
    SysTrayAdSwissController &sysTrayAdSwissController() { return sysTrayAdSwissControllerMember; }
    SysTrayMediWinCBController &sysTrayMediWinCBController() { return sysTrayMediWinCBControllerMember; }
    SysTraySettingsController &sysTraySettingsController() { return sysTraySettingsControllerMember; }
    QNetworkConfigurationManager &networkConfigurationManager() { return networkConfigurationManagerMember; }

signals:
    void openUrl(QUrl url, QString gln);
    void checkForUpdates();
    void hotKeyEnabledChanged(bool hotKeyEnabled);
    void openBrowser(QUrl url, QString id, QStringList headers);
    void closeBrowser(QString id);
    void exitApplication();

private:
    void registerTypes();
    void setUpEngine();
    void connectReposWithStore();
    void connectStoreWithModels();

    void onNetworkConfigurationChanged(const QNetworkConfiguration &configuration);
    void onOnlineStateChanged(bool online);
    void onHotKeyPressed();
    void onCardContentChanged(const domain::Patient &cardPatient);
    void onSearchTextEditChanged();
    void onDossierCreated(const domain::Patient &dossier);
    void onProxyTypeChanged(ConfigurationRepository::ProxyType proxyType);
    void onAccountChanged(const ConfigurationService::Account &account);
    void onRegistrationStateChanged(const QVariantMap &state);
    MediWinCBViewModel &mediWinCBViewModel();

    // Declaration order is construction order; several parts keep references
    // to parts declared after them and only use them later.
    QQmlApplicationEngine qmlEngine;
    KeyboardListener hotKeyListener;
    SearchHighlighter searchInputHighlighter;
    SystemTrayItem systemTrayItem;
    ApplicationStore applicationStore;
    WebService webServiceFactory;
    WebServiceProvider webServiceProviderMember;
    // Made by the start-up; each outlives the service that uses it and goes
    // before the provider it sends through.
    std::unique_ptr<webservice::LocalContextProvider> localContextProviderMember;
    std::unique_ptr<webservice::VumoCloudAccountProvider> cloudAccountProviderMember;
    ContextService contextServiceMember;
    MessageService messageServiceMember;
    WebServiceRepository webServiceRepositoryMember;
    ConfigurationService configurationServiceMember;
    ConfigurationRepository configurationRepositoryMember;
    ConfigurationWatcher configurationWatcherMember;
    SettingService settingServiceMember;
    VumoUILib::NotificationService notificationServiceMember;
    VumoUILib::NotificationServiceAdapter notificationServiceAdapterMember;
    VumoUILib::ActionAdapter actionAdapterMember;
    VumoUILib::secretstorage::ServiceAdapter secretStorageServiceAdapterMember;
    AccountDialogModel accountDialogModelMember;
    ApplicationModel applicationModelMember;
    ConfigurationModel configurationModelMember;
    ModelContext modelContextMember;
    ApplicationController applicationControllerMember;
    ContextController contextControllerMember;
    SearchBarController searchBarControllerMember;
    SysTrayProfilesController sysTrayProfilesControllerMember;
    SysTrayMyVaccinesController sysTrayMyVaccinesControllerMember;
    SysTrayVekaController sysTrayVekaControllerMember;
    SysTrayAdSwissController sysTrayAdSwissControllerMember;
    SysTrayMediWinCBController sysTrayMediWinCBControllerMember;
    SysTraySettingsController sysTraySettingsControllerMember;
    QNetworkConfigurationManager networkConfigurationManagerMember;
    bool hotKeyEnabledFlag = true;
    QStringList requestedServices;
};

QT_WARNING_POP
