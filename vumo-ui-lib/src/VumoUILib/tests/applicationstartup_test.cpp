// The library's start-up against the daemon as a process: the shared context
// it creates, the actions it dispatches, the account switch, its version and
// the automatic cloud sign-in it starts through the secret-storage adapter;
// a creation the service answers too late; and what the wiring sends to the
// service afterwards.
#include "contexttest.h"

#include <VumoUILib/actionlistener.h>
#include <VumoUILib/actions.h>
#include <VumoUILib/application.h>
#include <VumoUILib/applicationprivate.h>
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/webservice/localservice.h>

#include <fhir/stu3/util/identifier.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTimer>

#include <iostream>
#include <memory>
#include <optional>

using requesttest::waitUntil;

namespace {

class Recorder : public ActionListener
{
public:
    void notify(const Actions::Action &action) override { types << action.type; }
    QList<int> types;
};

class ApplicationStartup : public contexttest::ContextTest
{
protected:
    explicit ApplicationStartup(int plugins = testsupport::ServiceProcess::ContextPlugin
                                              | testsupport::ServiceProcess::TestPlugin)
        : ContextTest(plugins)
    {
    }

    void SetUp() override
    {
        ContextTest::SetUp();
        QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
        QCoreApplication::setApplicationVersion(QStringLiteral("4.2.1"));
        setUserSetting(webservice::localServiceHostKey(), QStringLiteral("localhost"));
        setUserSetting(webservice::localServicePortKey(), service.port());
    }
};

TEST_F(ApplicationStartup, CreatesTheContextResetsTheStoreAndStartsTheSignIn)
{
    for (const std::optional<bool> accountEnabled : {std::optional<bool>(), std::optional<bool>(true)}) {
        SCOPED_TRACE(accountEnabled ? "accountEnabled true" : "accountEnabled absent");
        {
            QSettings settings;
            settings.remove(QStringLiteral("accountEnabled"));
            if (accountEnabled)
                settings.setValue(QStringLiteral("accountEnabled"), *accountEnabled);
        }
        VumoUILib::Application application;
        auto *root = application.findChild<ApplicationPrivate *>();
        ASSERT_NE(root, nullptr);
        Recorder recorder;
        root->store().registerActionListener(&recorder);
        int tokenFetches = 0;
        QObject::connect(application.secretStorageServiceAdapter(),
                         qOverload<VumoUILib::secretstorage::SecretJsonObject::ID,
                                   VumoUILib::secretstorage::ServiceAdapter::JsonObjectFetchSuccessHandler,
                                   VumoUILib::secretstorage::ServiceAdapter::JsonObjectFetchErrorHandler>(
                             &VumoUILib::secretstorage::ServiceAdapter::fetch),
                         [&] { ++tokenFetches; });

        application.initialize();

        ASSERT_NE(root->localContextProvider(), nullptr);
        const QString id = root->localContextProvider()->contextId();
        ASSERT_FALSE(id.isEmpty());
        EXPECT_FALSE(serviceContext(id).isEmpty()) << service.log().toStdString();
        EXPECT_EQ(recorder.types.count(Actions::CLEAR_PATIENT), 1);
        EXPECT_EQ(recorder.types.count(Actions::CLEAR_USER), 1);
        EXPECT_LT(recorder.types.indexOf(Actions::CLEAR_PATIENT), recorder.types.indexOf(Actions::CLEAR_USER));
        EXPECT_EQ(root->applicationModel().version(), QStringLiteral("4.2.1"));
        EXPECT_EQ(root->accountDialogModel().enabled(), accountEnabled.value_or(false));
        EXPECT_EQ(tokenFetches, 1);
    }
}

// The address of the local service as the settings give it at initialize,
// for the provider and the context alike, whatever they said before.
TEST_F(ApplicationStartup, TheLocalServiceAddressIsReadAtInitialize)
{
    const testsupport::ReservedPort before;
    setUserSetting(webservice::localServicePortKey(), before.port());
    VumoUILib::Application application;
    auto *root = application.findChild<ApplicationPrivate *>();
    ASSERT_NE(root, nullptr);
    setUserSetting(webservice::localServicePortKey(), service.port());

    application.initialize();
    const QString base = QStringLiteral("https://localhost:%1").arg(service.port());
    EXPECT_EQ(root->webServiceProvider().baseUrl(), base);
    ASSERT_NE(root->localContextProvider(), nullptr);
    const QString id = root->localContextProvider()->contextId();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_FALSE(serviceContext(id).isEmpty());
}

QStringList patientIdentifiers(const QJsonObject &context)
{
    QStringList identifiers;
    for (const QJsonValue &identifier : contexttest::member(context, "patient/identifier").toArray())
        identifiers << identifier["system"].toString() + '|' + identifier["value"].toString();
    return identifiers;
}

TEST_F(ApplicationStartup, ProfileCredentialsAndCreatedDossiersReachTheService)
{
    VumoUILib::Application application;
    auto *root = application.findChild<ApplicationPrivate *>();
    ASSERT_NE(root, nullptr);
    application.initialize();
    ASSERT_NE(root->localContextProvider(), nullptr);
    const QString id = root->localContextProvider()->contextId();
    ASSERT_FALSE(id.isEmpty());

    // A new profile and its first credential: the credentials are published anew.
    ConfigurationRepository &profiles = root->configurationRepository();
    const QString profile = profiles.createProfile("Praxis");
    Credential zsr;
    zsr.setType(Credential::Identifier);
    zsr.setService("zsr.test");
    zsr.setPrimaryId("Z123456");
    profiles.addProfileCredential(profile, zsr);
    EXPECT_TRUE(waitUntil([&] { return testsupport::credentialEvents(service).contains("credential-published zsr.test"); }))
        << testsupport::credentialEvents(service).join('\n').toStdString();

    // A created dossier's identifiers are appended to the shared patient,
    // the one it already carries a second time.
    domain::Patient patient;
    patient.setId("patient-1");
    patient.addIdentifier(domain::util::createVekaNrIdentifier("80756000000000000001"));
    root->contextService().setPatient(patient);
    const domain::Identifier card = patient.identifier().first();
    const domain::Identifier dossierId(VumoUILib::buildconstants::myvPatientSystem(), "dossier-7");
    domain::Patient dossier;
    dossier.addIdentifier(dossierId);
    dossier.addIdentifier(card);
    emit root->webServiceRepository().createMyvDossierSuccess(dossier);
    const QString cardText = card.system() + '|' + card.value();
    const QStringList expected{cardText, dossierId.system() + '|' + dossierId.value(), cardText};
    EXPECT_TRUE(waitUntil([&] { return patientIdentifiers(serviceContext(id)) == expected; }))
        << patientIdentifiers(serviceContext(id)).join('\n').toStdString();
}

// The service knows no creation route but the test's script, which answers
// only after 40 s.
class DelayedCreation : public ApplicationStartup
{
protected:
    DelayedCreation() : ApplicationStartup(testsupport::ServiceProcess::TestPlugin) {}
};

TEST_F(DelayedCreation, StartUpGoesOnAfterItsWaitAndStaysSafeMeanwhile)
{
    testsupport::ScriptedAnswer late = testsupport::ScriptedAnswer::json(R"({"id": "late"})");
    late.delayMs = 40000;
    ASSERT_TRUE(routes.script("POST", "/context/", late));

    VumoUILib::Application application;
    auto *root = application.findChild<ApplicationPrivate *>();
    ASSERT_NE(root, nullptr);
    Recorder recorder;
    root->store().registerActionListener(&recorder);
    int loginsStarted = 0;
    QObject::connect(&root->configurationService(), &ConfigurationService::accountLoginRequested,
                     [&] { ++loginsStarted; });
    testsupport::LogCapture log;
    // A sign-in from the tray while the start-up still waits: there is no
    // cloud provider yet.
    QTimer::singleShot(1000, root, [root] {
        root->store().dispatch(Actions::requestLogin(QStringLiteral("anna@praxis.test"), QStringLiteral("pw")));
    });

    QElapsedTimer clock;
    clock.start();
    application.initialize();
    std::cout << "initialize returned after " << clock.elapsed() << " ms\n";

    // The wait ran out before the answer, which would have named the context.
    ASSERT_NE(root->localContextProvider(), nullptr);
    EXPECT_TRUE(root->localContextProvider()->contextId().isEmpty());
    EXPECT_FALSE(routes.requests("POST", "/context/").isEmpty());

    // Meanwhile: reader statuses and the sign-in request, which started nothing.
    const int reset = recorder.types.indexOf(Actions::CLEAR_PATIENT);
    ASSERT_GE(reset, 0);
    const QList<int> meanwhile = recorder.types.mid(0, reset);
    EXPECT_TRUE(meanwhile.contains(34)) << log.dump().toStdString();
    EXPECT_TRUE(meanwhile.contains(Actions::REQUEST_LOGIN));
    EXPECT_EQ(loginsStarted, 0);
    EXPECT_FALSE(root->configurationService().account().loggedIn);
    EXPECT_TRUE(log.contains(QtWarningMsg, "not connected to any VumoCloudAccountProvider"));

    // Then the start-up went on as usual.
    EXPECT_EQ(recorder.types.mid(reset).count(Actions::CLEAR_PATIENT), 1);
    EXPECT_EQ(recorder.types.count(Actions::CLEAR_USER), 1);
    EXPECT_EQ(root->applicationModel().version(), QStringLiteral("4.2.1"));
}

} // namespace
