#include "localcontextprovider.h"

#include <VumoUILib/webservice/request/createcontext.h>
#include <VumoUILib/webservice/request/setcontext.h>
#include <VumoUILib/webserviceprovider.h>

#include <utility>

namespace webservice {

namespace {

// How long the start-up creation may hold the library up.
constexpr int creationWaitMs = 30000;
// A creation's answer is awaited well beyond that wait: an answer that comes
// late still sets the id.
constexpr int creationTransferLimitMs = 120000;

} // namespace

LocalContextProvider::LocalContextProvider(QString baseUrl, QString contextId, WebServiceProvider &provider)
    : m_baseUrl(std::move(baseUrl))
    , m_contextId(std::move(contextId))
    , m_provider(provider)
    , m_pollLimit(request::GetContextEvent::defaultPollLimit)
{
    // Listeners take the outcome through queued connections and spies too.
    qRegisterMetaType<request::CheckContext::Outcome>("webservice::request::CheckContext::Outcome");
    connect(&provider, &WebServiceProvider::serviceConnectionLost, this, &LocalContextProvider::serviceConnectionLost);
    connect(&provider, &WebServiceProvider::serviceConnected, this, &LocalContextProvider::serviceConnected);
}

LocalContextProvider::~LocalContextProvider()
{
    // Deleting a request aborts its reply without an answer: a context nobody
    // follows is not polled, and a late creation answer sets no id.
    delete m_poll.data();
    delete m_creation.data();
    delete m_check.data();
}

request::CreateContext *LocalContextProvider::creation(const QJsonDocument &document)
{
    // The provider's own handler, attached first, keeps its copy of the id.
    request::CreateContext *created = m_provider.postCreateContext(m_baseUrl, document);
    created->setTransferTimeout(creationTransferLimitMs);
    created->setFailureRun(&m_failures);
    connect(created, &request::CreateContext::done, this, &LocalContextProvider::answered);
    m_creation = created;
    // Answered: no longer outstanding, though the request lives on a moment.
    connect(created, &request::CreateContext::done, this, [this] { m_creation = nullptr; });
    connect(created, &request::CreateContext::error, this, [this] { m_creation = nullptr; });
    connect(created, &request::CreateContext::done, this, [this](const QJsonObject &answer) {
        if (!answer.contains(QStringLiteral("_id")))
            return;
        const QString previous = m_contextId;
        m_contextId = answer.value(QStringLiteral("_id")).toString();
        // Two creations answered: the one not followed goes.
        if (!previous.isEmpty() && previous != m_contextId)
            m_provider.deleteContext(previous);
        qCDebug(webServiceProviderLogging) << "initialize() context created with id" << m_contextId
                                           << "for localContextProvider";
    });
    return created;
}

void LocalContextProvider::createContext(QJsonDocument document)
{
    request::CreateContext *creationRequest = creation(document);
    creationRequest->send();
    creationRequest->waitForFinished(creationWaitMs);
    if (m_creation) {
        connect(m_creation, &request::CreateContext::done, this, &LocalContextProvider::createContextSuccess);
        connect(m_creation, &request::CreateContext::error, this, &LocalContextProvider::createContextError);
    }
}

void LocalContextProvider::sendCreateContext(QJsonDocument document)
{
    request::CreateContext *creationRequest = creation(document);
    connect(creationRequest, &request::CreateContext::done, this, &LocalContextProvider::createContextSuccess);
    connect(creationRequest, &request::CreateContext::error, this, &LocalContextProvider::createContextError);
    creationRequest->send();
}

void LocalContextProvider::publishCredentialsIfNeeded()
{
    m_provider.publishCredentialsIfNeeded();
}

void LocalContextProvider::abandonContext()
{
    m_provider.deleteContext(m_contextId);
}

void LocalContextProvider::forgetPublishedCredentials()
{
    m_provider.forgetPublishedCredentials();
}

void LocalContextProvider::getContext()
{
    request::GetContextEvent *poll = m_provider.getContextEvent(m_baseUrl, m_contextId);
    m_poll = poll;
    poll->setTransferTimeout(m_pollLimit);
    poll->setFailureRun(&m_failures);
    // Also a poll held until its limit: the service followed it.
    connect(poll, &request::GetContextEvent::done, this, &LocalContextProvider::answered);
    connect(poll, &request::GetContextEvent::expired, this, &LocalContextProvider::answered);
    connect(poll, &request::GetContextEvent::done, this, &LocalContextProvider::getContextSuccess);
    connect(poll, &request::GetContextEvent::error, this, &LocalContextProvider::getContextError);
    // Nothing changed within the poll's limit: the follower keeps waiting.
    connect(poll, &request::GetContextEvent::expired, this, &LocalContextProvider::getContext);
    poll->send();
}

void LocalContextProvider::checkContext()
{
    if (m_check)
        return;
    m_check = m_provider.checkContext(m_baseUrl, m_contextId);
    // The answered check is deleted only later: a check asked for by the
    // answer's own handler must not find it still open and be dropped.
    connect(m_check, &request::CheckContext::done, this,
            [this](request::CheckContext::Outcome outcome, const QString &message) {
                m_check = nullptr;
                if (outcome == request::CheckContext::Held || outcome == request::CheckContext::Missing)
                    answered();
                emit contextChecked(outcome, message);
            });
    m_check->send();
}

void LocalContextProvider::recreateContext(QJsonDocument document)
{
    // Deleting the poll aborts its reply without an answer.
    delete m_poll.data();
    // Nothing to delete on the service: the id is not the one a creation
    // answer replaces.
    m_contextId.clear();
    sendCreateContext(std::move(document));
}

void LocalContextProvider::answered()
{
    m_failures.succeeded(webServiceProviderLogging());
}

void LocalContextProvider::setContext(QJsonDocument document)
{
    request::SetContext *replace = m_provider.setContext(m_baseUrl, m_contextId, document);
    replace->setFailureRun(&m_failures);
    connect(replace, &request::SetContext::done, this, [this] {
        answered();
        emit setContextSuccess();
    });
    connect(replace, &request::SetContext::error, this, &LocalContextProvider::setContextError);
    replace->send();
}

} // namespace webservice
