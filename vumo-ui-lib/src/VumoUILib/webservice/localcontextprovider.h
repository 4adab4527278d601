#pragma once

// The library's handle on its own context at the local service: creates it,
// follows it by long poll and publishes members to it. The requests come from
// the web-service provider, which owns the network access manager.

#include <VumoUILib/webservice/request/checkcontext.h>
#include <VumoUILib/webservice/request/failurerun.h>
#include <VumoUILib/webservice/request/getcontextevent.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class WebServiceProvider;

namespace webservice {
namespace request {
class CreateContext;
} // namespace request

class LocalContextProvider : public QObject
{
    Q_OBJECT

public:
    // The service's base address and the context's id (empty until a
    // creation answer brings one). The provider outlives this object.
    LocalContextProvider(QString baseUrl, QString contextId, WebServiceProvider &provider);
    // Ends its open long poll: a context nobody follows is not polled.
    ~LocalContextProvider() override;

    // Creates the context and returns when the creation has finished or after
    // 30000 ms, handling the thread's events meanwhile. An answer within the
    // wait emits nothing: a failure shows only in the request's log and
    // leaves the id as it was. A later answer still sets the id and comes as
    // createContextSuccess or createContextError.
    void createContext(QJsonDocument document);
    // A creation was sent and has not answered yet.
    bool creationOutstanding() const { return !m_creation.isNull(); }
    // Creates the context without waiting: the outcome arrives as
    // createContextSuccess (the id is taken first) or createContextError.
    void sendCreateContext(QJsonDocument document);
    // One long poll for the context's next state. A poll that outlives its
    // limit is followed by the next one without a signal.
    void getContext();
    // One replace request: the service merges the document's members.
    void setContext(QJsonDocument document);
    // Asks whether the service still holds the context; contextChecked
    // tells. One check at a time: a call while one is open does nothing.
    void checkContext();
    bool checkOutstanding() const { return !m_check.isNull(); }
    // The service no longer holds the context: the open poll, which waits on
    // an id nobody will store, ends without a signal, the id is forgotten
    // and a new context is created as sendCreateContext does.
    void recreateContext(QJsonDocument document);

    QString contextId() const { return m_contextId; }
    // The credentials follow the context (WebServiceProvider): sent when the
    // service has not taken them for it yet, forgotten when it may have lost
    // them.
    void publishCredentialsIfNeeded();
    void forgetPublishedCredentials();
    // The library follows another context from now on: this one is deleted
    // on the service.
    void abandonContext();
    // How long a poll waits for a change before the next one takes over
    // (10 minutes).
    void setPollLimit(int msecs) { m_pollLimit = msecs; }
    // The clock that times the loop's runs of failures for their end lines.
    void setFailureClock(const request::FailureRun::Clock &clock) { m_failures.setClock(clock); }

signals:
    void createContextSuccess();
    void createContextError(QString errorMessage);
    void getContextSuccess(const QJsonObject &context);
    void getContextError(QString errorMessage);
    void setContextSuccess();
    void setContextError(QString errorMessage);
    void contextChecked(webservice::request::CheckContext::Outcome outcome, const QString &message);
    // The web-service provider's view of the connections to the service.
    void serviceConnectionLost();
    void serviceConnected();

private:
    // An unsent creation request whose answer's "_id" becomes the id.
    request::CreateContext *creation(const QJsonDocument &document);
    // An answer of the service: the loop's run of failures ends.
    void answered();

    QString m_baseUrl;
    QString m_contextId;
    WebServiceProvider &m_provider;
    int m_pollLimit;
    QPointer<request::GetContextEvent> m_poll;
    QPointer<request::CreateContext> m_creation;
    QPointer<request::CheckContext> m_check;
    // The failures in a row of the loop's requests (creation, poll,
    // publication): logged when they start and end.
    request::FailureRun m_failures{QStringLiteral("Following the context at the local service")};
};

} // namespace webservice
