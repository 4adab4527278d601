// The provider's single requests and its factory: the proxy choice, the HIN
// client probe against a fake client, the MediWinCB configuration and the
// context and vaccination-record requests against the test plug-in's
// scripted routes, and what becomes of requests in flight when the provider
// goes.
#include "providertest.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/webservice/createmyvdossier.h>
#include <VumoUILib/webservice/request/createcontext.h>
#include <VumoUILib/webservice/request/getcontextevent.h>
#include <VumoUILib/webservice/request/setcontext.h>
#include <VumoUILib/webservice/requestmyvaccess.h>

#include <fakepeers/fakepeer.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

using providertest::Loop;
using providertest::step;
using requesttest::waitUntil;
using testsupport::ScriptedAnswer;
namespace buildconstants = VumoUILib::buildconstants;

namespace {

// The tests look lines up by this category and exact text, so a reworded log line or a renamed
// category fails them.
const QString providerCategory = "ch.orlaxe.vumo.vumoui.webserviceprovider";
const QString mediWinCBPath = "/mediwincb/configuration";

// The daemon runs with the test plug-in alone, so each test scripts the routes it needs through
// `routes` before the provider asks for them, and afterwards reads the recorded requests back from
// there.
class ProviderRequestsTest : public requesttest::ServiceTest
{
protected:
    ProviderRequestsTest() : ServiceTest(testsupport::ServiceProcess::TestPlugin) {}

    // Gives the body of the latest recorded request for this method and path. No request, or a
    // body that is not a JSON object, gives an empty object, whose values read as empty text; wait
    // for the request before calling this.
    QJsonObject lastBody(const QString &method, const QString &path) const
    {
        const QList<QJsonObject> found = routes.requests(method, path);
        return found.isEmpty() ? QJsonObject()
                               : QJsonDocument::fromJson(found.last().value("body").toString().toUtf8()).object();
    }
};

// Flattens a configuration into one comparable string. The two states print as their enum numbers,
// so "1 5 /c|/c/in|/c/out" changes if the enumerators are renumbered. The folders go in through
// one arg() call, which keeps a "%4" inside a folder name from being taken for a placeholder.
QString text(const MediWinCBConfiguration &configuration)
{
    return QStringLiteral("%1 %2 %3|%4|%5")
        .arg(configuration.softwareStatus)
        .arg(configuration.communicationStatus)
        .arg(configuration.communicationFolder, configuration.inputFolder, configuration.outputFolder);
}

// The classes of the objects deleted later, as the event loop deletes them.
class DeletionWatch : public QObject
{
public:
    // A filter on the application object sees the events of the main thread's objects before they
    // do, so objects need not be known in advance. It ends with this object's own destruction.
    DeletionWatch() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // The event arrives while the object is still whole, so its class name can be read.
        // Objects destroyed directly, such as children by their parent, get no such event and do
        // not appear in the list.
        if (event->type() == QEvent::DeferredDelete)
            deleted << object->metaObject()->className();
        // Returning true would swallow the event and the object would never be deleted.
        return false;
    }
    QStringList deleted;
};

// Reduces a resource to its [system, value] pairs in their original order, so comparing the result
// checks the order as well. A resource without identifiers gives an empty array.
QJsonArray identifiers(const QJsonObject &resource)
{
    QJsonArray pairs;
    for (const QJsonValue &identifier : resource.value("identifier").toArray())
        pairs.append(QJsonArray{identifier["system"], identifier["value"]});
    return pairs;
}

} // namespace

TEST_F(ProviderRequestsTest, ProxyChoice)
{
    // The comparison is exact: "NoProxy" switches the proxy off, while "noproxy" in lower case
    // falls back to the default like other text does. The invalid QVariant stands for a setting
    // that is absent.
    const QList<QPair<QVariant, QNetworkProxy::ProxyType>> cases{
        {"NoProxy", QNetworkProxy::NoProxy},
        {"noproxy", QNetworkProxy::DefaultProxy},
        {"SystemProxy", QNetworkProxy::DefaultProxy},
        {QVariant(), QNetworkProxy::DefaultProxy},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.first.toString().toStdString());
        // The setting outlives a round of the loop: without the removal, the last row would still
        // find the "SystemProxy" written by the row before it.
        if (testCase.first.isValid())
            setUserSetting("proxySettings", testCase.first);
        else
            QSettings().remove("proxySettings");
        // Made before the provider so that it catches the lines of initialize(), and anew for each
        // row so that lines of an earlier row cannot satisfy the checks.
        testsupport::LogCapture log;
        WebServiceProvider provider(base());
        provider.initialize();
        const QNetworkProxy proxy = provider.networkAccessManager()->proxy();
        EXPECT_EQ(proxy.type(), testCase.second);
        EXPECT_EQ(proxy.hostName(), "");
        EXPECT_EQ(proxy.port(), 0);
        // The system's proxies are only reported.
        for (const QString &address : {base(), "https://" + buildconstants::myvTestServerHost(),
                                       "https://" + buildconstants::vendorTestHost()})
            EXPECT_TRUE(log.contains("initialize() System proxies for url: \"" + address + '"', providerCategory))
                << log.dump().toStdString();
    }

    WebServiceProvider provider(base());
    const QNetworkProxy chosen(QNetworkProxy::HttpProxy, "proxy.orlaxe.test", 3128);
    // Takes effect on the manager directly, without initialize().
    provider.setProxy(chosen);
    EXPECT_EQ(provider.networkAccessManager()->proxy(), chosen);
}

TEST_F(ProviderRequestsTest, HinClientStatus)
{
    fakepeers::FakePeer peer;
    QString why;
    ASSERT_TRUE(peer.loadFixture("hinclient", &why)) << why.toStdString();
    ASSERT_TRUE(peer.start(0, &why)) << why.toStdString();
    // The port is known only once the peer has started, and the setting must hold it before the
    // provider sends its probe.
    setUserSetting(webservice::hinClientPortKey(), peer.port());

    WebServiceProvider provider(base());
    QList<HinClientStatus> statuses;
    QObject::connect(&provider, &WebServiceProvider::hinClientStatusReceived, &provider,
                     [&statuses](HinClientStatus status) { statuses << status; });
    provider.requestHinClientStatus();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 1; }));
    EXPECT_EQ(statuses.first(), Available);
    EXPECT_EQ(peer.requests("GET", "/clientapi/status").size(), 1);

    // The setting keeps the old port, so the second probe meets a port where the peer no longer
    // answers. That failure too must arrive as a signal, with NotAvailable.
    peer.stop();
    provider.requestHinClientStatus();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 2; }));
    EXPECT_EQ(statuses.last(), NotAvailable);
}

TEST_F(ProviderRequestsTest, MediWinCBConfiguration)
{
    ASSERT_TRUE(routes.script("GET", mediWinCBPath, ScriptedAnswer::json(R"({"softwarestatus": "mediwincbfound",
        "communicationstatus": "communicationfilesinstalled", "communicationfolder": "/c", "inputfolder": "/c/in",
        "outputfolder": "/c/out"})")));
    // The service answers with what is in force, not with what it was sent.
    ASSERT_TRUE(routes.script("PUT", mediWinCBPath, ScriptedAnswer::json(R"({"softwarestatus": "mediwincbfound",
        "communicationstatus": "communicationfilesincomplete", "communicationfolder": "/d", "inputfolder": "/d/in",
        "outputfolder": "/d/out"})")));
    testsupport::LogCapture log;
    WebServiceProvider provider(base());
    QStringList received;
    // The answers to the request and to the publication both arrive through this signal, so the
    // size of the list tells which of them is in.
    QObject::connect(&provider, &WebServiceProvider::mediWinCBConfigurationReceived, &provider,
                     [&received](const MediWinCBConfiguration &configuration) { received << text(configuration); });

    provider.requestMediWinCBConfiguration();
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.last(), "1 5 /c|/c/in|/c/out");

    // Three different folders keep the sources apart: "/c" comes from the GET, "/e" is what is
    // sent, "/d" is what the PUT answers. The signal must carry "/d" and the recorded body "/e".
    MediWinCBConfiguration sent;
    sent.communicationFolder = "/e";
    provider.publishMediWinCBConfiguration(sent);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.last(), "1 4 /d|/d/in|/d/out");
    EXPECT_EQ(lastBody("PUT", mediWinCBPath).value("communicationfolder").toString(), "/e");

    // Failures reach only the log.
    const ScriptedAnswer refused = ScriptedAnswer::json(R"({"error": "No MediWinCB plug-in."})", 500);
    // Scripting the same method and path again replaces the earlier answer.
    ASSERT_TRUE(routes.script("GET", mediWinCBPath, refused));
    ASSERT_TRUE(routes.script("PUT", mediWinCBPath, refused));
    // Both go out without a wait in between; each has its own log line, so the order of the
    // answers does not matter.
    provider.requestMediWinCBConfiguration();
    provider.publishMediWinCBConfiguration(sent);
    for (const QString line : {"request mediwinCB configuration ended with ERROR \"No MediWinCB plug-in.\"",
                                "publish mediwinCB configuration ended with ERROR \"No MediWinCB plug-in.\""})
        EXPECT_TRUE(waitUntil([&] { return log.contains(QtDebugMsg, line, providerCategory); }))
            << log.dump().toStdString();
    // Both failures have been logged by now, and the count still stands at the two earlier
    // successes.
    EXPECT_EQ(received.size(), 2);
}

TEST_F(ProviderRequestsTest, ContextIdFromCreationAnswersAndUnsentRequests)
{
    ASSERT_TRUE(routes.script("POST", "/myvaccines/$authorize", ScriptedAnswer::json("{}")));
    WebServiceProvider provider(base());
    // A function rather than one object, because the request takes the context id when it is
    // constructed: each call shows the id the provider holds at that moment.
    const auto newAccess = [&] {
        return provider.createMyvAccessRequest("M1", "7601000000000", "O1", "80756000000000000001");
    };
    // The context id the access request carries, made at its construction.
    const auto accessContextId = [&](RequestMyvAccess *access) {
        EXPECT_EQ(access->parent(), &provider);
        // Counted before sending, so that the wait ends with this request's record and lastBody()
        // does not return that of an earlier one.
        const int before = routes.requests("POST", "/myvaccines/$authorize").size();
        access->send();
        EXPECT_TRUE(waitUntil([&] { return routes.requests("POST", "/myvaccines/$authorize").size() > before; }));
        const QJsonArray parameters = lastBody("POST", "/myvaccines/$authorize").value("parameter").toArray();
        return parameters.at(2).toObject().value("valueString").toString();
    };
    EXPECT_EQ(accessContextId(newAccess()), "");

    // The organisation and the GLN land where the request puts them.
    const QJsonArray parameters = lastBody("POST", "/myvaccines/$authorize").value("parameter").toArray();
    // The four arguments are split over two resources: the first and the last, "M1" and
    // "80756000000000000001", go to parameter 0, the GLN and "O1" to parameter 1.
    EXPECT_EQ(identifiers(parameters.at(0)["resource"].toObject()),
              (QJsonArray{QJsonArray{buildconstants::myvPatientSystem(), "M1"},
                          QJsonArray{"urn:oid:2.16.756.5.30.1.123.100.1.1.1", "80756000000000000001"}}));
    EXPECT_EQ(identifiers(parameters.at(1)["resource"].toObject()),
              (QJsonArray{QJsonArray{"urn:oid:2.51.1.3", "7601000000000"},
                          QJsonArray{buildconstants::myvOrganizationSystem(), "O1"}}));

    // Each creation answer with an "_id" sets the id, a number as empty text;
    // one without leaves it.
    const QList<QPair<QByteArray, QString>> answers{
        {R"({"_id": "ctx1", "patient": null})", "ctx1"},
        {R"({"patient": null})", "ctx1"},
        {R"({"_id": 42})", ""},
        {R"({"_id": "ctx2"})", "ctx2"},
    };
    // One provider serves all rows, so their order matters: the second row expects "ctx1" because
    // the first one set it. In the third, 42 is present but is not a JSON string, so it reads as
    // empty text and overwrites "ctx1".
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.first.toStdString());
        ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(answer.first, 201)));
        auto *create = provider.postCreateContext(base(), QJsonDocument(QJsonObject{{"input", ""}}));
        EXPECT_EQ(create->parent(), &provider);
        // The caller's handler runs after the provider's.
        RequestMyvAccess *access = nullptr;
        // Qt calls handlers in the order they were connected, and the provider connected its own
        // inside postCreateContext(). Building the access request here shows that a caller's
        // handler can already rely on the new id.
        QObject::connect(create, &webservice::request::CreateContext::done, [&] { access = newAccess(); });
        create->send();
        create->waitForFinished(20000);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(accessContextId(access), answer.second);
    }

    // The others: unsent, owned by the provider until they are.
    EXPECT_EQ(provider.getContextEvent(base(), "ctx")->parent(), &provider);
    EXPECT_EQ(provider.setContext(base(), "ctx", QJsonDocument(QJsonObject{}))->parent(), &provider);
    EXPECT_EQ(provider.createMyvDossierRequest(domain::Patient())->parent(), &provider);
}

TEST_F(ProviderRequestsTest, RequestsInFlightOutliveNoneOfTheProvidersHandlers)
{
    fakepeers::FakePeer hinClient;
    ASSERT_TRUE(hinClient.start());
    // The probe is accepted but gets no answer, which keeps it in flight until the provider is
    // deleted.
    hinClient.setAnswer("GET", "/clientapi/status", fakepeers::Answer::silent());
    setUserSetting(webservice::hinClientPortKey(), hinClient.port());
    const QList<QPair<QString, QString>> routesInFlight{
        {"GET", "/vumo/reader/"}, {"GET", "/myvaccines/status/"}, {"GET", "/message/event"},
        {"POST", "/message"},     {"GET", mediWinCBPath},         {"PUT", mediWinCBPath},
        {"POST", "/context/"},    {"GET", "/context/ctx/event/"},
    };
    for (const auto &route : routesInFlight) {
        ScriptedAnswer late = ScriptedAnswer::json("{}");
        // A minute, so that no scripted answer comes in while the provider still lives.
        late.delayMs = 60000;
        ASSERT_TRUE(routes.script(route.first, route.second, late));
    }

    auto *provider = new WebServiceProvider(base());
    int emitted = 0;
    int callersHandlers = 0;
    // A receiver apart from the provider. Were the provider itself the receiver, its destruction
    // would cut these connections and a late signal would go uncounted.
    QObject context;
    const auto count = [&emitted] { ++emitted; };
    QObject::connect(provider, &WebServiceProvider::readerStatusChanged, &context, count);
    QObject::connect(provider, &WebServiceProvider::myvAccessibleChanged, &context, count);
    QObject::connect(provider, &WebServiceProvider::serviceIsSynchronizingChanged, &context, count);
    QObject::connect(provider, &WebServiceProvider::mediWinCBConfigurationReceived, &context, count);
    QObject::connect(provider, &WebServiceProvider::messageUpdateReceived, &context, count);
    QObject::connect(provider, &WebServiceProvider::hinClientStatusReceived, &context, count);

    provider->setLoopInterval(Loop::Messages, 0);
    provider->initialize();
    provider->sendMessageConsumption({{"m1"}});
    provider->requestHinClientStatus();
    provider->requestMediWinCBConfiguration();
    provider->publishMediWinCBConfiguration({});
    provider->publishCredentials({});
    auto *create = provider->postCreateContext(base(), QJsonDocument(QJsonObject{}));
    auto *poll = provider->getContextEvent(base(), "ctx");
    // These two requests are the provider's children and die with it; the handlers count whether
    // that reaches the caller as an error.
    QObject::connect(create, &webservice::request::CreateContext::error, &context, [&] { ++callersHandlers; });
    QObject::connect(poll, &webservice::request::GetContextEvent::error, &context, [&] { ++callersHandlers; });
    create->send();
    poll->send();
    // The manager keeps six connections to a host; the rest wait in it.
    ASSERT_TRUE(waitUntil([&] { return routes.requests().size() >= 6 && !hinClient.requests().isEmpty(); }));

    // Starts only once requests are under way, so that it holds just what the deletion and the
    // events after it log.
    testsupport::LogCapture log;
    DeletionWatch watch;
    delete provider;
    // The requests that had no parent lost their replies with the manager;
    // they go once the event loop runs, and nothing of the provider is
    // reached any more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // processEvents() does not itself run the deferred deletions posted at this level, hence the
    // explicit passes around it. The first deletes what is already marked, this call delivers the
    // other pending events, and the last pass deletes what those have marked in turn.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only requests deleted through the event loop are listed. CreateContext and GetContextEvent
    // are missing because their parent, the provider, destroys them directly.
    for (const QString request : {"PollMessageEvent", "SynchronizeMessages", "GetHinClientStatus",
                                  "GetMediWinCBConfiguration", "SetMediWinCBConfiguration"})
        EXPECT_TRUE(watch.deleted.contains(request)) << request.toStdString() << ": " << watch.deleted.join(' ').toStdString();
    // Counts from the start of the test, not just from the deletion: with the answers held back,
    // none of the connected signals may have fired before it either.
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(callersHandlers, 0);
    for (const testsupport::CapturedMessage &message : log.messages())
        EXPECT_NE(message.category, providerCategory) << message.text.toStdString();
}
