// The library's link to its context on the daemon: the start, publishing
// the current patient and user to other followers, one long poll at a time,
// a service that is down at the start, and the context service and the
// factory on their own.
#include "contexttest.h"

#include <fhir/stu3/serialization/fhirserializer.h>
#include <fhir/stu3/serialization/grouptojson.h>

#include <VumoUILib/credential.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

using contexttest::Follower;
using contexttest::Library;
using contexttest::member;
using contexttest::openRequests;
using contexttest::RepositoryLink;
using requesttest::waitUntil;
using webservice::LocalContextProvider;

namespace {

const QString providerCategory = "ch.orlaxe.vumo.vumoui.webserviceprovider";
const QString repositoryCategory = "ch.orlaxe.vumo.ui.lib.context.repository";
const QString available = "serviceAvailableChanged true Available.";

domain::Patient patient(const QString &id)
{
    domain::Patient patient;
    patient.setId(id);
    domain::Identifier identifier;
    identifier.setSystem("urn:oid:2.16.756.5.32");
    identifier.setValue("756" + QString::number(qHash(id)).rightJustified(10, '0').right(10));
    patient.addIdentifier(identifier);
    return patient;
}

domain::Group group(const QString &name)
{
    domain::Group group;
    group.setName(name);
    return group;
}

QJsonObject emptyGroupJson()
{
    return fhir::stu3::GroupToJson(domain::Group()).toJson(fhir::stu3::FhirSerializer::Full);
}

// With the watch on the requests the daemon holds open.
class ContextLink : public contexttest::ContextTest
{
protected:
    ContextLink()
        : ContextTest(testsupport::ServiceProcess::ContextPlugin | testsupport::ServiceProcess::RequestWatchPlugin)
    {
    }

    // The long polls the daemon holds, waiting for a change, by context id.
    QMap<QString, int> waitingPolls() const
    {
        static const QRegularExpression poll(QStringLiteral("^GET /context/([a-zA-Z0-9]+)/event/?$"));
        const QJsonObject waiting = QJsonDocument::fromJson(service.request("GET", "/test/waiting").body).object();
        QMap<QString, int> polls;
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            const QRegularExpressionMatch match = poll.match(it.key());
            if (match.hasMatch())
                polls[match.captured(1)] += it.value().toInt();
        }
        return polls;
    }
};

std::string text(const QMap<QString, int> &polls)
{
    QStringList lines;
    for (auto it = polls.begin(); it != polls.end(); ++it)
        lines << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    return lines.isEmpty() ? "no poll waits" : lines.join(", ").toStdString();
}

// Records, at every request the manager makes, how many context long polls
// were open: two at once would show on the second's creation or soon after.
class PollWatch : public QObject
{
public:
    explicit PollWatch(QNetworkAccessManager *manager) : m_manager(manager)
    {
        manager->installEventFilter(this);
        connect(&m_sampler, &QTimer::timeout, this, &PollWatch::sample);
        m_sampler.start(1);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_manager && event->type() == QEvent::ChildAdded) {
            sample();
            QTimer::singleShot(0, this, &PollWatch::sample);
        }
        return false;
    }

    void sample() { most = qMax(most, openRequests(m_manager, "GET event")); }

    int most = 0;

private:
    QNetworkAccessManager *m_manager;
    QTimer m_sampler;
};

} // namespace

TEST_F(ContextLink, StartCreatesTheContextAndWaitsForItsNextChange)
{
    testsupport::LogCapture log;
    Library library(base());
    library.service.initialize();

    const QString id = library.id();
    ASSERT_FALSE(id.isEmpty());
    // The provider's copy of the id and the local provider's.
    EXPECT_EQ(log.count("initialize() context created with id \"" + id + '"', providerCategory), 2) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("initialize() context created with id \"" + id + "\" for localContextProvider"));
    const QJsonObject created{{"_id", id},
                              {"matchingItems", QJsonArray()},
                              {"patient", QJsonValue::Null},
                              {"user", emptyGroupJson()},
                              {"input", ""}};
    EXPECT_EQ(serviceContext(id), created);

    // The first poll returns the context at once; the next one waits for a
    // change, here the settling mark.
    const int settled = settle(library);
    ASSERT_GE(settled, 0);
    EXPECT_EQ(library.log.lines.mid(0, settled), (QStringList{"context ", available}));
    EXPECT_EQ(library.log.lines.count(available), 1);
}

TEST_F(ContextLink, PublicationsReachOtherFollowersAsOneChangeEach)
{
    Library library(base());
    library.service.initialize();
    ASSERT_GE(settle(library), 0);
    QSignalSpy published(library.local.get(), &LocalContextProvider::setContextSuccess);
    // A new follower is first answered with a change after it came.
    Follower follower(service, library.id());
    follower.start();
    QJsonObject seen;
    for (int i = 0; i < 5 && seen.isEmpty(); ++i) {
        ASSERT_GE(settle(library), 0);
        seen = follower.next(2000);
    }
    ASSERT_TRUE(follower.catchUp(lastMark()));

    // Values set before the timer runs go together, the last one of a member:
    // the follower's first answer holds the second patient.
    follower.start();
    library.service.setPatient(patient("p-a"));
    library.service.setPatient(patient("p-b"));
    ASSERT_GE(settle(library), 0);
    EXPECT_EQ(member(follower.next(), "patient/id").toString(), "p-b");
    EXPECT_EQ(published.count(), 1);
    ASSERT_TRUE(follower.catchUp(lastMark()));

    follower.start();
    library.service.setPatient(patient("p-c"));
    library.service.setUserProfile(group("Praxis Beispiel"));
    ASSERT_GE(settle(library), 0);
    seen = follower.next();
    EXPECT_EQ(member(seen, "patient/id").toString(), "p-c");
    EXPECT_EQ(member(seen, "user/name").toString(), "Praxis Beispiel");
    EXPECT_EQ(published.count(), 2);
    ASSERT_TRUE(follower.catchUp(lastMark()));

    follower.start();
    library.service.clearPatient();
    ASSERT_GE(settle(library), 0);
    seen = follower.next();
    EXPECT_TRUE(seen.contains("patient"));
    EXPECT_TRUE(seen.value("patient").isNull());
    EXPECT_EQ(published.count(), 3);

    // Nothing changed: nothing is sent.
    library.service.clearPatient();
    library.service.setUserProfile(group("Praxis Beispiel"));
    library.service.setPatient(patient("p-d"));
    ASSERT_GE(settle(library), 0);
    EXPECT_EQ(published.count(), 4);
    library.service.setPatient(patient("p-d"));
    ASSERT_GE(settle(library), 0);
    EXPECT_EQ(published.count(), 4);
    EXPECT_EQ(member(serviceContext(library.id()), "patient/id").toString(), "p-d");
}

TEST_F(ContextLink, OneLongPollAtATimeThroughManyChanges)
{
    Library library(base());
    // With the provider's own loops, as in the application.
    library.provider.initialize();
    PollWatch watch(library.provider.networkAccessManager());
    library.service.initialize();
    ASSERT_FALSE(library.id().isEmpty());

    for (int i = 0; i < 50; ++i) {
        library.service.setPatient(patient(QStringLiteral("p-%1").arg(i)));
        if (i % 3 == 0)
            put(library.id(), {{"input", QStringLiteral("curl-%1").arg(i)}});
        if (i % 7 == 0)
            ASSERT_TRUE(waitUntil([&] { return library.waiting(); }));
        else
            QCoreApplication::processEvents();
    }
    const int settled = settle(library);
    ASSERT_GE(settled, 0);
    EXPECT_EQ(member(serviceContext(library.id()), "patient/id").toString(), "p-49");
    EXPECT_LE(watch.most, 1);
    EXPECT_EQ(library.log.lines.count(available), 1);
}

TEST_F(ContextLink, ServiceDownAtStartThenUp)
{
    service.stop();
    Library library(base());
    QSignalSpy created(library.local.get(), &LocalContextProvider::createContextSuccess);
    QSignalSpy refused(library.local.get(), &LocalContextProvider::createContextError);
    library.service.setUserProfile(group("Praxis Beispiel"));

    library.service.initialize();
    // Back on the failure, not on the limit of the wait, and silent.
    EXPECT_EQ(openRequests(library.provider.networkAccessManager(), "POST"), 0);
    EXPECT_TRUE(library.id().isEmpty());
    EXPECT_EQ(created.count() + refused.count(), 0);
    EXPECT_TRUE(library.log.lines.isEmpty()) << library.log.lines.join('\n').toStdString();

    // The loop creates the context once the service is there.
    ASSERT_TRUE(waitUntil([&] { return refused.count() > 0; }));
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return library.log.lines.contains(available); }, 30000))
        << library.log.lines.join('\n').toStdString();
    const QString id = library.id();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(member(serviceContext(id), "user/name").toString(), "Praxis Beispiel");
    EXPECT_EQ(member(serviceContext(id), "matchingItems"), QJsonValue(QJsonArray()));

    // And follows it.
    put(id, {{"matchingItems", QJsonArray{QJsonObject{{"resourceType", "Patient"}, {"id", "other-1"}}}}});
    EXPECT_TRUE(waitUntil([&] { return library.log.lines.contains("itemsAdded [other-1]"); }));
}

// A second start, as the application core's second initialize makes it: a
// new handle, the old one dropped, the context created again. Counted where
// it matters, on the daemon: a poll the library forgot but never closed
// would still wait there.
TEST_F(ContextLink, ASecondStartFollowsOnlyTheNewContext)
{
    Library library(base());
    library.service.initialize();
    const QString first = library.id();
    ASSERT_FALSE(first.isEmpty());
    QMap<QString, int> polls;
    ASSERT_TRUE(waitUntil([&] { return (polls = waitingPolls()) == QMap<QString, int>{{first, 1}}; })) << text(polls);

    std::unique_ptr<LocalContextProvider> next(library.factory.createLocalContextProvider(base(), QString()));
    library.log.follow(*next);
    library.service.reconnectToLocalContextProvider(next.get());
    library.local = std::move(next);
    library.service.initialize();
    const QString id = library.id();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_NE(id, first);

    const QMap<QString, int> onlyTheNew{{id, 1}};
    ASSERT_TRUE(waitUntil([&] { return (polls = waitingPolls()) == onlyTheNew; })) << text(polls);
    // And changes of the new context arrive, each followed by one poll again;
    // the first context, followed by nobody, is gone from the service.
    EXPECT_GE(settle(library), 0);
    EXPECT_GE(settle(library), 0);
    EXPECT_TRUE(waitUntil([&] { return (polls = waitingPolls()) == onlyTheNew; })) << text(polls);
    EXPECT_TRUE(serviceContext(first).isEmpty());
    EXPECT_FALSE(serviceContext(id).isEmpty());
}

// With the test plug-in, which records the credential chunks of the bus.
class CredentialLink : public contexttest::ContextTest
{
protected:
    CredentialLink()
        : ContextTest(testsupport::ServiceProcess::ContextPlugin | testsupport::ServiceProcess::TestPlugin)
    {
    }

    // "<context id> <service>" for each credential published on the bus.
    QStringList publishedTo() const
    {
        QStringList seen;
        for (const QJsonValue &chunk : QJsonDocument::fromJson(service.request("GET", "/test/chunks").body).array()) {
            const QJsonObject data = chunk.toObject().value("data").toObject();
            if (data.value("event").toString() == "credential-published")
                seen << data.value("id").toString() + ' ' + data.value("data").toObject().value("service").toString();
        }
        return seen;
    }
};

TEST_F(CredentialLink, CredentialsFollowTheContextFromALateStartAndThroughARestart)
{
    testsupport::LogCapture log;
    service.stop();
    // The loop's time runs ten times faster here: it pauses a tenth of the
    // application's pause after each error.
    constexpr int faster = 10;
    RepositoryLink link(base(), context::Repository::defaultRetryInterval / faster);
    Credential zsr;
    zsr.setType(Credential::Identifier);
    zsr.setService("zsr.test");
    zsr.setPrimaryId("Z123456");
    link.provider.publishCredentials({zsr});
    QSignalSpy refused(&link.local, &LocalContextProvider::createContextError);
    link.repository.initialize();

    // The service comes 10 s after the start, in the loop's time: once the
    // creation at the start and the one after each pause in those 10 s were
    // refused.
    const int refusedIn10s = 1 + 10000 / context::Repository::defaultRetryInterval;
    ASSERT_TRUE(waitUntil([&] { return refused.count() >= refusedIn10s; }));
    EXPECT_TRUE(link.local.contextId().isEmpty());
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return !link.local.contextId().isEmpty() && publishedTo() == QStringList{link.local.contextId() + " zsr.test"};
    })) << publishedTo().join('\n').toStdString();
    EXPECT_FALSE(log.contains("/context//")) << log.dump().toStdString();

    // The restarted service knows nothing of them until they come again: the
    // loop notices the service gone, then brings back the context and them.
    ASSERT_TRUE(waitUntil([&] { return link.log.lines.endsWith(available); }));
    const int failures = link.log.lines.filter("serviceAvailableChanged false").size();
    service.stop();
    // A publication meets the service gone at once, whatever the open poll does.
    link.repository.setUserProfile(group("Praxis Beispiel"));
    ASSERT_TRUE(waitUntil([&] { return link.log.lines.filter("serviceAvailableChanged false").size() > failures; }));
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    EXPECT_TRUE(waitUntil([&] { return publishedTo() == QStringList{link.local.contextId() + " zsr.test"}; }))
        << publishedTo().join('\n').toStdString();
    EXPECT_EQ(member(serviceContext(link.local.contextId()), "user/name").toString(), "Praxis Beispiel");
    EXPECT_FALSE(log.contains("/context//"));
}

TEST(ContextService, WithoutALocalContextProviderNothingIsSent)
{
    testsupport::LogCapture log;
    ContextService service;
    service.initialize();
    EXPECT_TRUE(log.contains(QtWarningMsg, "ContextRepository was not connected to a LocalContextProvider at initialize()",
                             repositoryCategory));
    EXPECT_TRUE(waitUntil([&] {
        return log.contains(QtWarningMsg,
                            "ContextRepository was not connected to a LocalContextProvider at synchronise(). "
                            "Skipping synchronisation.",
                            repositoryCategory);
    })) << log.dump().toStdString();

    // The current patient is the repository's, changed at once.
    const domain::Patient &current = service.patient();
    service.setPatient(patient("p-a"));
    EXPECT_EQ(current.id(), "p-a");
    service.clearPatient();
    EXPECT_EQ(current.id(), "");
}

TEST(WebService, EachLocalContextProviderIsNewAndTheCallers)
{
    WebServiceProvider provider("https://localhost:1");
    WebService factory(provider);
    factory.initialize();
    std::unique_ptr<LocalContextProvider> first(factory.createLocalContextProvider("https://localhost:1", ""));
    std::unique_ptr<LocalContextProvider> second(factory.createLocalContextProvider("https://localhost:1", ""));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_TRUE(first->contextId().isEmpty());
}
