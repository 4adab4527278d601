// The library's start-up against the daemon as a process: the shared context
// it creates, the actions it dispatches, the account switch, its version and
// the automatic cloud sign-in it starts through the secret-storage adapter.
#include "contexttest.h"

#include <VumoUILib/actionlistener.h>
#include <VumoUILib/actions.h>
#include <VumoUILib/application.h>
#include <VumoUILib/applicationprivate.h>
#include <VumoUILib/webservice/localservice.h>

#include <QCoreApplication>
#include <QSettings>

#include <memory>
#include <optional>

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

} // namespace
