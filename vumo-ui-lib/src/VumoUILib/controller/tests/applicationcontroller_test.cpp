// The application controller's slots, called through the meta-object as QML
// calls them, each dispatch one action to a real store; the password reaches
// the store's listeners and no log line.
#include "../../tests/storetestsupport.h"

#include <VumoUILib/actionlistener.h>
#include <VumoUILib/controller/applicationcontroller.h>

#include <testsupport/logcapture.h>

#include <QLoggingCategory>

using namespace storetest;

namespace {

// Passed with each expected log line below, so it has to equal the category name the controller
// logs under.
const QString Category = QStringLiteral("ch.orlaxe.vumo-index.applicationcontroller");

class Recorder : public ActionListener
{
public:
    void notify(const Actions::Action &action) override { actions << action; }
    QList<Actions::Action> actions;
};

class ApplicationControllerSlots : public StoreTest
{
protected:
    // The expected log lines are debug messages, which the filter has to let through before any
    // slot runs.
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
        store.registerActionListener(&recorder);
    }
    // Filter rules hold for the whole process; the empty string drops them so that later tests
    // don't inherit them.
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    Recorder recorder;
    ApplicationController controller{store, nullptr};
};

TEST_F(ApplicationControllerSlots, EachSlotDispatchesItsAction)
{
    const QString password = QStringLiteral("s3cr3t-Pw!");
    struct Case
    {
        const char *slot;
        // A default-constructed argument counts as not given to invokeMethod(), so slots with and
        // without parameters share one table. Q_ARG keeps only a pointer to its value, which is
        // why name and password are locals that outlive the cases.
        QGenericArgument name;
        QGenericArgument secret;
        Actions::Type type;
        QVariant payload;
        QString line;
    };
    const QString name = QStringLiteral("anna.muster");
    const QList<Case> cases{
        {"requestServicesConfigurations", {}, {}, Actions::REQUEST_SERVICES_CONFIGURATIONS, {},
         "Requesting services configurations"},
        {"findLoginConfigurations", {}, {}, Actions::FIND_LOGIN_CONFIGURATIONS, {}, "Finding login configurations"},
        {"requestLogin", Q_ARG(QString, name), Q_ARG(QString, password), Actions::REQUEST_LOGIN,
         QVariantMap{{"name", name}, {"password", password}}, "Requesting login with name \"anna.muster\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        // The recorder keeps the actions of earlier cases; without this the count of one would
        // hold for the first case only.
        recorder.actions.clear();
        testsupport::LogCapture log;
        // The direct connection runs the slot before invokeMethod() returns, so its action and log
        // lines can be checked right away. A wrong slot name or argument type makes the call
        // return false.
        ASSERT_TRUE(QMetaObject::invokeMethod(&controller, c.slot, Qt::DirectConnection, c.name, c.secret));
        // Stops the test here if nothing came, as at(0) below needs an element.
        ASSERT_EQ(1, recorder.actions.size());
        EXPECT_EQ(c.type, recorder.actions.at(0).type);
        EXPECT_EQ(c.payload, recorder.actions.at(0).payload);
        EXPECT_TRUE(log.contains(QtDebugMsg, c.line, Category)) << log.dump().toStdString();
        EXPECT_FALSE(log.contains(password)) << log.dump().toStdString();
    }
    // Pins the numbers themselves: an enumerator inserted ahead of these shifts them and fails
    // here, though the comparisons by name above would still pass.
    EXPECT_EQ(54, int(Actions::REQUEST_SERVICES_CONFIGURATIONS));
    EXPECT_EQ(56, int(Actions::FIND_LOGIN_CONFIGURATIONS));
    EXPECT_EQ(57, int(Actions::REQUEST_LOGIN));
}

} // namespace
