// The MediWinCB configuration through the daemon's scripted routes, the
// eZuweisung installation into a temporary folder, and the local HIN client
// (a fake peer): its status and the active identity.
#include "requesttest.h"

#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/hin/activatehinid.h>
#include <VumoUILib/webserviceprovider.h>

#include <fakepeers/fakepeer.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>

using requesttest::waitUntil;
using testsupport::ScriptedAnswer;

namespace {

// Feeds scripted service answers and store actions to a ConfigurationRepository and watches its
// signals, its requests and the files it writes. The fixture turns three status signals into
// prefixed lines in one shared list, which the tests wait on and compare. Answers have to be
// scripted before the request or action that needs them. The HIN client is a separate peer that a
// test starts itself when it needs one, and its port reaches the code through a user setting.
const QString Category = QStringLiteral("ch.orlaxe.vumo.vumoui.configurationrepository");
const QString MediWinCBPath = QStringLiteral("/mediwincb/configuration");

QJsonObject configuration(const QString &software, const QString &communication, const QString &folder,
                          const QString &input, const QString &output)
{
    return QJsonObject{{"softwarestatus", software},
                       {"communicationstatus", communication},
                       {"communicationfolder", folder},
                       {"inputfolder", input},
                       {"outputfolder", output}};
}

QByteArray compact(const QJsonObject &object)
{
    // Qt keeps object keys sorted, so equal objects give equal bytes and can be compared directly.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// With input and output folders inside the folder.
QByteArray configurationJson(const QString &software, const QString &communication, const QString &folder)
{
    // These subfolder names differ from the ones the repository publishes, so a scripted answer
    // cannot pass for a published configuration.
    return compact(configuration(software, communication, folder, folder + "/in", folder + "/out"));
}

// What the repository publishes: the folders, nothing found or configured.
QByteArray published(const QString &folder)
{
    return compact(configuration("mediwincbnotfound", "notconfigured", folder, folder + "/vumoform-input",
                                 folder + "/vumoform-output"));
}

class ServicesTest : public requesttest::ServiceTest
{
protected:
    ServicesTest() : ServiceTest(testsupport::ServiceProcess::TestPlugin) {}

    void SetUp() override
    {
        ServiceTest::SetUp();
        // Debug messages are switched on because one test reads the repository's "Requesting"
        // messages back from the log.
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
        provider = std::make_unique<WebServiceProvider>(base());
        repository = std::make_unique<ConfigurationRepository>(nullptr, provider.get());
        // Lines are appended in the order the signals arrive, so comparing the list also checks
        // that order: installation, location, eZuweisung.
        QObject::connect(repository.get(), &ConfigurationRepository::mediWinCBInstallationStatusChanged,
                         [this](const QString &status) { texts << "installation " + status; });
        QObject::connect(repository.get(), &ConfigurationRepository::aekComLocationChanged,
                         [this](const QString &location) { texts << "location " + location; });
        QObject::connect(repository.get(), &ConfigurationRepository::eZuweisungInstallationStatusChanged,
                         [this](const QString &status) { texts << "eZuweisung " + status; });
    }

    void TearDown() override
    {
        // The repository uses the provider by raw pointer and its signals write into the list of
        // texts, so it goes first, while both still exist.
        repository.reset();
        provider.reset();
        QLoggingCategory::setFilterRules(QString());
    }

    // Plain HTTP on a free port that the user setting names.
    void startHinClient()
    {
        hinClient = std::make_unique<fakepeers::FakePeer>();
        QString why;
        ASSERT_TRUE(hinClient->loadFixture("hinclient", &why)) << why.toStdString();
        // Port 0 lets the system pick a free port, so the real number is known only after this
        // call and the setting is written last.
        ASSERT_TRUE(hinClient->start(0, &why)) << why.toStdString();
        setUserSetting(webservice::hinClientPortKey(), hinClient->port());
    }

    // The texts of the next configuration the service answers.
    QStringList receive(const QByteArray &answer)
    {
        EXPECT_TRUE(routes.script("GET", MediWinCBPath, ScriptedAnswer::json(answer)));
        // Texts from an earlier call are dropped before the request, otherwise the wait below
        // could end on them.
        texts.clear();
        repository->requestMediWinCBConfiguration();
        // Waits for at least three texts, so a surplus one does not hang the wait but shows up in
        // the caller's comparison.
        EXPECT_TRUE(waitUntil([this] { return texts.size() >= 3; }));
        return texts;
    }

    QByteArray lastPut() const
    {
        const QList<QJsonObject> found = routes.requests("PUT", MediWinCBPath);
        // The recorded body is text; parsing and printing it again makes it comparable with
        // published(). With no PUT recorded the result is empty.
        return found.isEmpty() ? QByteArray()
                               : compact(QJsonDocument::fromJson(found.last().value("body").toString().toUtf8()).object());
    }

    std::unique_ptr<WebServiceProvider> provider;
    std::unique_ptr<ConfigurationRepository> repository;
    std::unique_ptr<fakepeers::FakePeer> hinClient;
    QStringList texts;
};

} // namespace

TEST_F(ServicesTest, ConfigurationsBecomeTheThreeTextsOfThePage)
{
    struct Row
    {
        QString software;
        QString communication;
        // In order the installation status, the folder shown and the eZuweisung status.
        QStringList texts;
    };
    const QString folder = "/praxis/AEKCOM";
    // The software status decides first: "mediwincbnotfound" hides the folder even when the files
    // are reported as installed. With the software found, an unusable folder gives "error" but is
    // still shown, while "communicationfilesincomplete" leaves the folder "ok" and marks only
    // eZuweisung as "error".
    const QList<Row> rows{
        {"mediwincbnotfound", "communicationfilesinstalled", {"notfound", "Unbekannt", "unknown"}},
        {"mediwincbfound", "notconfigured", {"unknown", "Unbekannt", "unknown"}},
        {"mediwincbfound", "communicationfoldernotfound", {"error", folder, "unknown"}},
        {"mediwincbfound", "communicationfoldernotreadablewritable", {"error", folder, "unknown"}},
        {"mediwincbfound", "communicationfolderfoundautomatic", {"ok", folder, "ready"}},
        {"mediwincbfound", "communicationfilesincomplete", {"ok", folder, "error"}},
        {"mediwincbfound", "communicationfilesinstalled", {"ok", folder, "ok"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.software + " " + row.communication).toStdString());
        const QStringList expected{"installation " + row.texts.at(0), "location " + row.texts.at(1),
                                   "eZuweisung " + row.texts.at(2)};
        const QByteArray answer = configurationJson(row.software, row.communication, folder);
        EXPECT_EQ(expected, receive(answer));
        // The same configuration again is announced again.
        EXPECT_EQ(expected, receive(answer));
        // The flag follows the software status alone, so it is true even where the folder is in
        // error or not configured.
        EXPECT_EQ(row.software == "mediwincbfound", repository->mediWinCBSoftwareFound());
    }
}

TEST_F(ServicesTest, ChosenFolderIsPublishedWithAbsoluteStandardFolders)
{
    // The answer names another folder than the chosen one, which lets the last check tell the two
    // apart.
    ASSERT_TRUE(routes.script("PUT", MediWinCBPath,
                              ScriptedAnswer::json(configurationJson("mediwincbfound", "communicationfolderfoundautomatic",
                                                                     "/answered"))));
    // A relative folder is taken from the working directory.
    repository->notify(Actions::setMediWinCBAekComLocation("praxis/AEKCOM"));
    ASSERT_TRUE(waitUntil([this] { return texts.size() == 3; }));

    // Resolved against the same working directory that the repository uses.
    const QString folder = QDir::current().absoluteFilePath("praxis/AEKCOM");
    EXPECT_EQ(published(folder), lastPut());
    // Nothing is made here, and the page follows the service's answer.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ((QStringList{"installation ok", "location /answered", "eZuweisung ready"}), texts);
}

TEST_F(ServicesTest, EZuweisungFilesAreInstalledAndTheFoldersPublished)
{
    const QString folder = QDir(env.path("AEKCOM")).absolutePath();
    // The folder has to exist on disk, as the files are installed into it.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Found by the service, without input and output folders yet.
    receive(compact(configuration("mediwincbfound", "communicationfolderfoundautomatic", folder, "", "")));
    ASSERT_TRUE(routes.script("PUT", MediWinCBPath,
                              ScriptedAnswer::json(configurationJson("mediwincbfound", "communicationfilesinstalled",
                                                                     folder))));

    repository->notify(Actions::installADSwissEZuweisung());
    // The file checks follow at once, so the test relies on the files being in place by the time
    // the PUT has arrived.
    ASSERT_TRUE(waitUntil([this] { return routes.requests("PUT", MediWinCBPath).size() == 1; }));
    for (const QString name : {"vumoform.cti", "vumoform.cto", "vumoform-input", "vumoform-output"})
        EXPECT_TRUE(QFileInfo::exists(folder + "/" + name)) << name.toStdString();
    // The empty input and output folders of the answer are replaced by the standard ones. The
    // statuses sent are the fixed "not found" and "not configured" although the service had
    // reported the software as found.
    EXPECT_EQ(published(folder), lastPut());
}

TEST_F(ServicesTest, ServicesConfigurationsAskTheHinClientFirst)
{
    startHinClient();
    ASSERT_TRUE(routes.script("GET", MediWinCBPath,
                              ScriptedAnswer::json(configurationJson("mediwincbfound", "notconfigured", ""))));
    testsupport::LogCapture log;
    repository->notify(Actions::requestServicesConfigurations());

    // The order the two requests left in.
    QStringList sent;
    // Replies are children of the access manager, listed in the order they were created. This is
    // read before any waiting, while both are still pending.
    for (const QNetworkReply *reply : provider->networkAccessManager()->findChildren<QNetworkReply *>())
        sent << reply->url().path();
    EXPECT_EQ((QStringList{"/clientapi/status", MediWinCBPath}), sent);
    QStringList requested;
    for (const testsupport::CapturedMessage &message : log.messages()) {
        // Other messages of the same category are left out, so only the announced requests are
        // compared.
        if (message.category == Category && message.text.startsWith("Requesting"))
            requested << message.text;
    }
    EXPECT_EQ((QStringList{"Requesting Hin client status from service", "Requesting MediWinCB configuration from service"}),
              requested);
    // The two answers come from different servers in no fixed order, so both conditions have to
    // hold.
    ASSERT_TRUE(waitUntil([&] { return texts.size() == 3 && hinClient->requests().size() == 1; }));
    EXPECT_EQ(1, routes.requests("GET", MediWinCBPath).size());
    EXPECT_EQ(1, hinClient->requests("GET", "/clientapi/status").size());
    // The peer counts a request before its answer has been handled, so availability needs a wait
    // of its own.
    EXPECT_TRUE(waitUntil([this] { return repository->hinClientAvailable(); }));
}

TEST_F(ServicesTest, OnlyAChangeOfTheHinClientStatusIsAnnounced)
{
    startHinClient();
    QSignalSpy changed(repository.get(), &ConfigurationRepository::hinClientStatusChanged);
    // This signal comes with each answer, changed or not, and so tells the test when a request is
    // finished.
    QSignalSpy received(provider.get(), &WebServiceProvider::hinClientStatusReceived);
    EXPECT_FALSE(repository->hinClientAvailable());

    for (int answer = 1; answer <= 2; ++answer) {
        repository->requestHinClientStatus();
        ASSERT_TRUE(waitUntil([&] { return received.size() == answer; }));
    }
    // The first answer turns the status from unavailable to available; the second finds it
    // unchanged and stays silent.
    EXPECT_EQ(1, changed.size());
    EXPECT_TRUE(repository->hinClientAvailable());

    hinClient->stop();
    repository->requestHinClientStatus();
    // A request to the stopped client still ends in a received status, which now counts as
    // unavailable and makes the second change.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(2, changed.size());
    EXPECT_FALSE(repository->hinClientAvailable());
}

TEST_F(ServicesTest, HinIdentityIsActivated)
{
    startHinClient();
    testsupport::LogCapture log;
    repository->notify(Actions::activateHinId("adoe"));
    ASSERT_TRUE(hinClient->waitForRequests(1));
    const fakepeers::Request request = hinClient->requests().first();
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("/clientapi/active_identity", request.path);
    // The identity's name travels as a form field, together with the request to authenticate.
    EXPECT_EQ("name=adoe&authenticate=true", request.body);

    // A refusal reaches the log instead of vanishing.
    hinClient->setAnswer("POST", "/clientapi/active_identity", fakepeers::Answer::json("{}", 403));
    // The same action again, now answered with 403.
    repository->notify(Actions::activateHinId("adoe"));
    EXPECT_TRUE(waitUntil([&] { return log.contains(QtWarningMsg, "Access to server forbidden", Category); }))
        << log.dump().toStdString();
    // An activation is a child object of the repository, and both have to clean themselves up, the
    // refused one included.
    EXPECT_TRUE(waitUntil([this] { return repository->findChildren<ActivateHinId *>().isEmpty(); }));
}
