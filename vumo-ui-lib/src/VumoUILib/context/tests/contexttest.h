#pragma once

// The library's context link as the application core builds it (provider,
// factory, local context provider, context service) against the daemon as
// a process, with the signals it gives as text lines, and clients of the
// same context through curl.

#include "requesttest.h"

#include <VumoUILib/context/provider.h>
#include <VumoUILib/context/repository.h>
#include <VumoUILib/contextservice.h>
#include <VumoUILib/webservice.h>
#include <VumoUILib/webservice/localcontextprovider.h>
#include <VumoUILib/webserviceprovider.h>

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace contexttest {

// What the link tells, in order: every signal of the provider object as
// "<signal> <argument>" (resources by id, item lists as "[id,id]", actions
// by type), and of the local context provider "context <input>" for each
// context that arrives (before the repository handles it) and "published"
// for each publication that succeeded.
class SignalLog
{
public:
    void follow(webservice::LocalContextProvider &local);
    void follow(context::Provider &provider);

    QStringList lines;
};

// The requests of the manager that have not finished: "GET event", "PUT",
// "POST" (creation).
int openRequests(QNetworkAccessManager *manager, const QString &kind);

class Library
{
public:
    explicit Library(const QString &base);

    QString id() const { return local->contextId(); }
    int openPolls() { return openRequests(provider.networkAccessManager(), QStringLiteral("GET event")); }
    // No request open but the one long poll that waits for the next change.
    bool waiting();

    // First, so that it outlives every object it follows.
    SignalLog log;
    WebServiceProvider provider;
    WebService factory{provider};
    std::unique_ptr<webservice::LocalContextProvider> local;
    ContextService service;
};

// The link as the context service builds it, on the repository itself, so
// that the pause after an error can be short.
struct RepositoryLink
{
    explicit RepositoryLink(const QString &base, int retryIntervalMs = 200)
        : provider(base), local(base, QString(), provider)
    {
        log.follow(local);
        log.follow(repository.provider());
        repository.reconnectToLocalContextProvider(&local);
        repository.setRetryInterval(retryIntervalMs);
    }

    QStringList availability() const { return log.lines.filter(QStringLiteral("serviceAvailableChanged")); }

    SignalLog log;
    WebServiceProvider provider;
    webservice::LocalContextProvider local;
    context::Repository repository;
};

// A client of the context with a cookie jar of its own, through curl.
class Follower
{
public:
    Follower(const testsupport::ServiceProcess &service, const QString &id) : m_service(service), m_id(id) {}

    // Starts a poll that is left waiting; next() waits for its answer: the
    // context, or an empty object when none came in time. A new follower is
    // answered with the next change.
    void start();
    QJsonObject next(int timeoutMs = 20000);
    // Polls until the last context it saw has this "input".
    bool catchUp(const QString &input);

private:
    const testsupport::ServiceProcess &m_service;
    QString m_id;
    QTemporaryDir m_jar;
    std::unique_ptr<testsupport::PendingCurl> m_pending;
    QJsonObject m_last;
};

class ContextTest : public requesttest::ServiceTest
{
protected:
    explicit ContextTest(int plugins = testsupport::ServiceProcess::ContextPlugin) : ServiceTest(plugins) {}

    // A change of the context by another client; the context as merged.
    QJsonObject put(const QString &id, const QJsonObject &members);
    QJsonObject serviceContext(const QString &id);
    // Waits until the library waits, changes the context's "input" through
    // curl and waits until the library has handled that and waits again:
    // everything the library did before comes before the line "context
    // <mark>" in its log. The mark's line index, -1 when it did not come.
    // A change of "input" makes the service drop the matching items.
    int settle(Library &library);
    QString lastMark() const { return QStringLiteral("settle-%1").arg(m_settled); }
    // Puts the members into the context and waits until the library has
    // handled a context that arrived after its log line `after` and waits.
    bool change(Library &library, const QJsonObject &members, int after);

private:
    int m_settled = 0;
};

// A member of the object by a path of names ("patient/id").
QJsonValue member(const QJsonObject &object, const QString &path);

// The test fixtures' text with the build constants put in for their
// placeholders "${myvPatientSystem}" and "${actionRequestPrefix}".
QJsonObject readFixture(const QString &path);

} // namespace contexttest
