#pragma once

// The library's gateway to the network: the one shared network access
// manager with the user's proxy choice, the three loops that follow the
// local service (the messages it holds for the user, the card readers, its
// vaccination-record plug-in) and the factory of the library's requests.

#include <VumoUILib/credential.h>
#include <VumoUILib/webservice/gethinclientstatus.h>
#include <VumoUILib/webservice/pollmessageevent.h>
#include <VumoUILib/webservice/request/failurerun.h>
#include <VumoUILib/webservice/request/getvumocloudoauth2token.h>
#include <VumoUILib/webservice/request/postvumologout.h>

#include <fhir/stu3/patient.h>
#include <j4-plugin-mediwincb/configuration.h>
#include <structure/content/message.h>

#include <QJsonDocument>
#include <QList>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

class CreateMyvDossier;
class GetMyvOrganizations;
class RequestMyvAccess;

namespace webservice {
namespace request {
class CheckContext;
class CreateContext;
class GetContextEvent;
class SetContext;
} // namespace request
} // namespace webservice

Q_DECLARE_LOGGING_CATEGORY(webServiceProviderLogging)

// The name the configuration travels under in signals, queued connections
// and spies.
using MediWinCBConfiguration = j4plugin::mediwincb::Configuration;

class WebServiceProvider : public QObject
{
    Q_OBJECT

public:
    // The loops, as tests and diagnostics see them.
    enum class Loop { Messages, MyvStatus, ReaderStatus };

    // The local service's base address (scheme, host, port, no trailing
    // slash). Nothing starts before initialize().
    WebServiceProvider(QString baseUrl, QObject *parent = nullptr);
    ~WebServiceProvider() override;

    // Applies the user's proxy choice ("proxySettings"), logs the system's
    // proxies and starts the loops: both status checks at once, the first
    // message poll after the message loop's pause. Called once.
    void initialize();
    // The base address for the requests made from now on: the application
    // core reads its settings only in its own initialize, before initialize().
    void setBaseUrl(const QString &baseUrl) { m_baseUrl = baseUrl; }
    QString baseUrl() const { return m_baseUrl; }
    void setProxy(const QNetworkProxy &proxy);
    // Shared by the whole library; never deleted by callers. The local
    // service's requests go out through a manager of their own beneath it
    // (webservice::request::LocalServiceCall::managerFor).
    QNetworkAccessManager *networkAccessManager();

    // The listener's answer to a message update: the ids it took over. The
    // service's answer continues the message loop.
    void sendMessageConsumption(structure::content::MessageConsumption consumption);
    // Once, without retry: hinClientStatusReceived follows.
    void requestHinClientStatus();
    // Both end in mediWinCBConfigurationReceived with the configuration the
    // service answered; a failure only in the log.
    void requestMediWinCBConfiguration();
    void publishMediWinCBConfiguration(const MediWinCBConfiguration &configuration);
    // To the library's context; the outcome shows only in the log. The
    // credentials are kept: they go to every context the library gets later
    // and wait while it has none.
    void publishCredentials(const QVector<Credential> &credentials);
    // Sends the kept credentials when the service has not taken them for the
    // current context yet (a new context, or a publication that failed).
    void publishCredentialsIfNeeded();
    // The service may have lost what it took (it restarted): the next
    // publishCredentialsIfNeeded sends them again.
    void forgetPublishedCredentials();
    // Deletes a context of the library's that nobody follows any more; the
    // outcome shows only in the log.
    void deleteContext(const QString &contextId);

    // Unsent requests with the provider as parent: the caller connects,
    // sends and leaves them to delete themselves. A creation answer's "_id"
    // becomes the library's context id, which publishCredentials and the
    // access request use.
    webservice::request::CreateContext *postCreateContext(QString baseUrl, QJsonDocument document);
    webservice::request::GetContextEvent *getContextEvent(QString baseUrl, QString contextId);
    webservice::request::SetContext *setContext(QString baseUrl, QString contextId, QJsonDocument document);
    webservice::request::CheckContext *checkContext(QString baseUrl, QString contextId);
    CreateMyvDossier *createMyvDossierRequest(const domain::Patient &patient);
    RequestMyvAccess *createMyvAccessRequest(const QString &myvId, const QString &gln, const QString &org,
                                             const QString &card);
    // Goes to the vaccination-record service itself, with its own manager:
    // neither the base URL nor the shared manager and its proxy apply.
    GetMyvOrganizations *createMyvOrganizationRequest();

    // The cloud account's sign-in on the shared manager: the request calls
    // one of the callbacks and deletes itself; the caller may keep the
    // pointer but never deletes it.
    webservice::request::GetVumoCloudOAuth2Token *
    getVumoCloudOAuth2Token(QString baseUrl, QString userName, QString password,
                            webservice::request::GetVumoCloudOAuth2Token::ErrorCallback errorCallback,
                            webservice::request::GetVumoCloudOAuth2Token::SuccessCallback successCallback);
    // The cloud account's sign-out with the account name; the success
    // callback has run when this returns.
    webservice::request::PostVumoLogout *
    postVumoLogout(QString baseUrl, QString accountName,
                   webservice::request::PostVumoLogout::ErrorCallback errorCallback,
                   webservice::request::PostVumoLogout::SuccessCallback successCallback);

    // The loop's timer: whether and when its next run comes.
    const QTimer &loopTimer(Loop loop) const;
    // The loop's pause: for messages before the first poll and after a
    // failure (5000 ms), for the status loops after each check (30000 ms for
    // the vaccination-record plug-in, 1000 ms for the readers).
    void setLoopInterval(Loop loop, int msecs);
    // How long a message poll waits for messages before the next poll takes
    // over (10 minutes).
    void setMessagePollLimit(int msecs) { m_messagePollLimit = msecs; }
    // The clock that times the loops' runs of failures for their end lines.
    void setFailureClock(const webservice::request::FailureRun::Clock &clock);
    // The run of failures that found no service, shared by every poll: the
    // process's record of the service's outage (FailureRun::serviceOutage)
    // while this provider lives.
    webservice::request::FailureRun &unreachableRun() { return m_unreachable; }

    // What the readers' answer of the local service tells, as
    // `readerStatusChanged` reports it.
    struct ReaderStatus
    {
        QString status;
        QString readerType;
        QString statusMessage;
    };
    static ReaderStatus readReaders(const QJsonObject &answer);

signals:
    void readerStatusChanged(const QString &status, const QString &readerType, const QString &statusMessage);
    void myvAccessibleChanged(bool accessible, const QString &message);
    // After each status check: false when the local service gave no status
    // of the vaccination-record plug-in (no such route, no answer), true
    // when it did, whatever the status.
    void myvServicePresentChanged(bool present);
    void serviceIsSynchronizingChanged(bool synchronizing);
    void mediWinCBConfigurationReceived(MediWinCBConfiguration configuration);
    void messageUpdateReceived(structure::content::MessageUpdate messageUpdate);
    // A message poll goes out: listeners may look again at what they could
    // not pass on before.
    void messagesPolled();
    void hinClientStatusReceived(HinClientStatus status);
    // A request to the local service failed for want of a connection
    // (refused, reset, closed), the first since it last answered.
    void serviceConnectionLost();
    // A new connection to the local service was made (a TLS handshake; its
    // reader status, checked every second, keeps one open), or it answered
    // again after a lost connection: it may be a new process, which holds
    // none of the former one's contexts.
    void serviceConnected();

private slots:
    void handleMessageUpdate(structure::content::MessageUpdate messageUpdate);
    void pollMessages();
    void checkMyVaccinesStatus();
    void checkReaderStatus();

private:
    template<typename Request>
    Request *detached(Request *request);
    void restartMessagePolling(const QString &error);
    void reportReaders(const QJsonObject &answer);
    bool isLocalService(const QNetworkReply *reply) const;
    void watchServiceConnection(QNetworkReply *reply);
    // A request reached the local service.
    void serviceReached();

    QString m_baseUrl;
    QString m_contextId;
    QNetworkAccessManager m_manager;
    QTimer m_messagePollTimer;
    QTimer m_myvStatusTimer;
    QTimer m_readerStatusTimer;
    int m_myvStatusInterval = 30000;
    int m_readerStatusInterval = 1000;
    // Each loop's failures in a row: logged when they start and end.
    // One outage of the service for every poll that cannot reach it.
    webservice::request::FailureRun m_unreachable{QStringLiteral("Reaching the local service")};
    webservice::request::FailureRun m_messageFailures{QStringLiteral("Long polling messages")};
    webservice::request::FailureRun m_myvStatusFailures{QStringLiteral("Querying the vaccination-record status")};
    webservice::request::FailureRun m_readerStatusFailures{QStringLiteral("Querying the card readers")};
    int m_messagePollLimit = PollMessageEvent::defaultPollLimit;
    // A message poll is out and has not ended.
    bool m_messagePollOpen = false;
    // The requests sent here without a parent, while they live.
    QList<QPointer<QObject>> m_detached;
    // The last credentials given, the context the service took them for and
    // whether a publication is open.
    QVector<structure::content::CredentialVariable> m_credentials;
    bool m_haveCredentials = false;
    int m_credentialsVersion = 0;
    QString m_credentialsContextId;
    bool m_publishingCredentials = false;
    // A request failed for want of a connection since the service last answered.
    bool m_serviceConnectionLost = false;
};
