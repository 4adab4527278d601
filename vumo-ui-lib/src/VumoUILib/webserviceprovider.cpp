/*
 * Links the application to a local service through one network manager. Three loops fetch
 * messages, the myv status and the card readers; each goes on from the handlers of its last
 * answer, and results leave as signals. The message loop also depends on listeners: after an
 * update with messages it resumes with sendMessageConsumption(). Credentials are kept and
 * published once a context exists, then again for a new context or a new set. Finished replies and
 * TLS handshakes tell whether the service was reached. The constructor only wires this up;
 * initialize() sets the loops going.
 */
#include "webserviceprovider.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/webservice/createmyvdossier.h>
#include <VumoUILib/webservice/getmediwincbconfiguration.h>
#include <VumoUILib/webservice/getmyvorganizations.h>
#include <VumoUILib/webservice/getmyvstatus.h>
#include <VumoUILib/webservice/getreaderstatus.h>
#include <VumoUILib/webservice/pollmessageevent.h>
#include <VumoUILib/webservice/request/checkcontext.h>
#include <VumoUILib/webservice/request/createcontext.h>
#include <VumoUILib/webservice/request/getcontextevent.h>
#include <VumoUILib/webservice/request/publishcredentials.h>
#include <VumoUILib/webservice/request/setcontext.h>
#include <VumoUILib/webservice/requestmyvaccess.h>
#include <VumoUILib/webservice/setmediwincbconfiguration.h>
#include <VumoUILib/webservice/synchronizemessages.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QNetworkReply>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(webServiceProviderLogging, "ch.orlaxe.vumo.vumoui.webserviceprovider")

namespace buildconstants = VumoUILib::buildconstants;

namespace {

// Empty means that all eight fields are blank. One filled field is enough for publishCredentials()
// to pass the variable on.
bool isEmpty(const structure::content::CredentialVariable &variable)
{
    return variable.service.isEmpty() && variable.id.isEmpty() && variable.secondaryIds.isEmpty()
           && variable.key.isEmpty() && variable.cert.isEmpty() && variable.keyPass.isEmpty()
           && variable.token.isEmpty() && variable.caCerts.isEmpty();
}

} // namespace

WebServiceProvider::WebServiceProvider(QString baseUrl, QObject *parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl))
{
    // Listeners take the values through queued connections and spies too.
    qRegisterMetaType<structure::content::MessageUpdate>("structure::content::MessageUpdate");
    qRegisterMetaType<MediWinCBConfiguration>("MediWinCBConfiguration");
    qRegisterMetaType<HinClientStatus>("HinClientStatus");

    // Single shot, because the next round is started by the handlers of the last one: a slow
    // answer delays its loop instead of letting requests pile up.
    m_messagePollTimer.setSingleShot(true);
    m_myvStatusTimer.setSingleShot(true);
    m_readerStatusTimer.setSingleShot(true);
    // The wait before the first poll and after a failed one, not the rhythm of polling: a
    // successful poll is followed without a pause.
    m_messagePollTimer.setInterval(5000);
    // Zero holds for the first round only, which then runs as soon as the event loop does. Later
    // rounds call start() with the stored interval, which replaces this one.
    m_myvStatusTimer.setInterval(0);
    m_readerStatusTimer.setInterval(0);
    connect(&m_messagePollTimer, &QTimer::timeout, this, &WebServiceProvider::pollMessages);
    connect(&m_myvStatusTimer, &QTimer::timeout, this, &WebServiceProvider::checkMyVaccinesStatus);
    connect(&m_readerStatusTimer, &QTimer::timeout, this, &WebServiceProvider::checkReaderStatus);
    // The three runs share one record of the service being out of reach; serviceReached() closes
    // it for all of them.
    m_messageFailures.setShared(&m_unreachable);
    m_myvStatusFailures.setShared(&m_unreachable);
    m_readerStatusFailures.setShared(&m_unreachable);
    // The application's own check of the service tells this run what it meets.
    webservice::request::FailureRun::setServiceOutage(&m_unreachable);

    // Every request of the library to the service passes here: what their
    // connections do tells whether the service may be a new process.
    connect(&m_manager, &QNetworkAccessManager::finished, this, &WebServiceProvider::watchServiceConnection);
    // Comes after a TLS handshake, so for a new connection and not for a reused one. Plain HTTP
    // has no such signal; watchServiceConnection() covers that case.
    connect(&m_manager, &QNetworkAccessManager::encrypted, this, [this](QNetworkReply *reply) {
        // The manager also carries requests to other addresses, such as the cloud account's, which
        // say nothing about the local service.
        if (!isLocalService(reply))
            return;
        // Before the signal, so that listeners who send requests at once find the failure records
        // already updated.
        serviceReached();
        emit serviceConnected();
    });
}

WebServiceProvider::~WebServiceProvider()
{
    // The manager goes with the provider and drops the replies of the
    // requests sent without a parent unanswered, so they would wait for ever.
    // They go too, once control is back in the event loop (one of them may be
    // reporting right now), and none of their handlers runs any more.
    for (const QPointer<QObject> &request : qAsConst(m_detached)) {
        // A request that has deleted itself meanwhile leaves a null pointer in the list.
        if (!request)
            continue;
        // Cut here and not left to ~QObject(), which runs after the members are destroyed: a
        // handler called in between would touch timers and failure runs that are gone.
        request->disconnect(this);
        request->deleteLater();
    }
}

void WebServiceProvider::initialize()
{
    // Call it once the listeners are connected. Nothing is sent from within: the timers fire
    // later, from the event loop.
    qCDebug(webServiceProviderLogging) << "initialize()";

    // Only the exact text "NoProxy" turns proxies off; a missing setting or any other value leaves
    // the default proxy in force.
    const QString proxyChoice = QSettings().value(QStringLiteral("proxySettings")).toString();
    setProxy(QNetworkProxy(proxyChoice == QLatin1String("NoProxy") ? QNetworkProxy::NoProxy
                                                                     : QNetworkProxy::DefaultProxy));

    // Only for the log: what the system would route these through.
    const QStringList addresses{m_baseUrl, QStringLiteral("https://") + buildconstants::myvTestServerHost(),
                                QStringLiteral("https://") + buildconstants::vendorTestHost()};
    for (const QString &address : addresses) {
        qCDebug(webServiceProviderLogging) << "initialize() System proxies for url:" << address;
        const QList<QNetworkProxy> proxies =
            QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(address), QNetworkProxyQuery::UrlRequest));
        for (const QNetworkProxy &proxy : proxies)
            qCDebug(webServiceProviderLogging) << "initialize() proxy:" << proxy;
    }

    // With the constructor's intervals the two status checks go out first and the message poll
    // follows after 5000 ms. An interval set for Loop::Messages beforehand changes that first wait
    // too.
    m_messagePollTimer.start();
    m_myvStatusTimer.start();
    m_readerStatusTimer.start();
}

// The shared record and the three runs have to measure by the same clock; times taken from two
// clocks could not be compared.
void WebServiceProvider::setFailureClock(const webservice::request::FailureRun::Clock &clock)
{
    m_unreachable.setClock(clock);
    m_messageFailures.setClock(clock);
    m_myvStatusFailures.setClock(clock);
    m_readerStatusFailures.setClock(clock);
}

void WebServiceProvider::setProxy(const QNetworkProxy &proxy)
{
    m_manager.setProxy(proxy);
}

// The manager stays a member of the provider: callers must neither delete it nor use it after the
// provider is gone. What they send through it also passes watchServiceConnection().
QNetworkAccessManager *WebServiceProvider::networkAccessManager()
{
    return &m_manager;
}

const QTimer &WebServiceProvider::loopTimer(Loop loop) const
{
    switch (loop) {
    // Leaves the switch for the return at the end, which gives the function a result on every
    // path.
    case Loop::Messages: break;
    case Loop::MyvStatus: return m_myvStatusTimer;
    case Loop::ReaderStatus: return m_readerStatusTimer;
    }
    return m_messagePollTimer;
}

// The message interval goes straight into the timer. The two status intervals are only stored and
// apply from the next answer on: with 10000 ms already running, a new value of 2000 takes effect
// after that wait and the round it starts.
void WebServiceProvider::setLoopInterval(Loop loop, int msecs)
{
    switch (loop) {
    case Loop::Messages: m_messagePollTimer.setInterval(msecs); break;
    case Loop::MyvStatus: m_myvStatusInterval = msecs; break;
    case Loop::ReaderStatus: m_readerStatusInterval = msecs; break;
    }
}

// Registers a request that has no parent, so that the destructor can find and delete it. Wrap
// every parentless request whose handlers use this provider.
template<typename Request>
Request *WebServiceProvider::detached(Request *request)
{
    // Finished requests have left null pointers behind. Without this sweep the list would grow by
    // one entry with each poll.
    m_detached.erase(std::remove_if(m_detached.begin(), m_detached.end(),
                                    [](const QPointer<QObject> &known) { return known.isNull(); }),
                     m_detached.end());
    m_detached.append(request);
    return request;
}

// --- messages ---------------------------------------------------------------

void WebServiceProvider::pollMessages()
{
    // One round of the message loop, with three ways on: done goes to handleMessageUpdate(), an
    // error waits for the timer, and expired polls again at once.
    qCDebug(webServiceProviderLogging) << "polling messages";
    auto *request = detached(new PollMessageEvent(m_baseUrl, &m_manager, nullptr));
    request->setTransferTimeout(m_messagePollLimit);
    request->setFailureRun(&m_messageFailures);
    // Read by serviceReached(), which ends the run of message failures only while a poll is open.
    m_messagePollOpen = true;
    // First, before the handlers that may send the next poll.
    const auto closed = [this] { m_messagePollOpen = false; };
    // Qt calls handlers in the order of connection. On an empty update the flag goes to false
    // here, then handleMessageUpdate() sends the next poll and sets it to true. In the reverse
    // order it would end as false with a poll open.
    connect(request, &PollMessageEvent::done, this, closed);
    connect(request, &PollMessageEvent::error, this, closed);
    connect(request, &PollMessageEvent::expired, this, closed);
    connect(request, &PollMessageEvent::done, this, [this](const PollMessageEvent::Result &result) {
        qCDebug(webServiceProviderLogging).noquote()
            << "Received result of messages from service: #messages: " + QString::number(result.messageUpdate.messages.size());
        handleMessageUpdate(result.messageUpdate);
    });
    connect(request, &PollMessageEvent::error, this,
            [this](const PollMessageEvent::Error &error) { restartMessagePolling(error.message); });
    // A poll that outlived its limit found nothing: the next one waits on.
    connect(request, &PollMessageEvent::expired, this, &WebServiceProvider::pollMessages);
    request->send();
    emit messagesPolled();
}

void WebServiceProvider::handleMessageUpdate(structure::content::MessageUpdate messageUpdate)
{
    // Two messages, for example, go to the listeners and no poll is sent. The listener has to
    // answer with sendMessageConsumption(), whose result comes back to this method; once that is
    // empty, polling starts again. Without a consumption the loop stands still.
    if (!messageUpdate.messages.isEmpty()) {
        // The loop goes on with the listener's consumption.
        emit messageUpdateReceived(messageUpdate);
        return;
    }
    qCDebug(webServiceProviderLogging) << "Empty message update received. Initialising polling for new messages...";
    pollMessages();
}

void WebServiceProvider::sendMessageConsumption(structure::content::MessageConsumption consumption)
{
    // The answer to a consumption is itself a message update, so one exchange both confirms
    // messages and fetches the next ones.
    auto *request = detached(new SynchronizeMessages(m_baseUrl, consumption, &m_manager, nullptr));
    // The same run as the poll's: both requests are steps of one loop, and a failure of either is
    // a failure to get messages.
    request->setFailureRun(&m_messageFailures);
    connect(request, &SynchronizeMessages::done, this,
            [this](const SynchronizeMessages::Result &result) { handleMessageUpdate(result.messageUpdate); });
    connect(request, &SynchronizeMessages::error, this,
            [this](const SynchronizeMessages::Error &error) { restartMessagePolling(error.message); });
    request->send();
}

void WebServiceProvider::restartMessagePolling(const QString &error)
{
    // The request logged the failure when its run started; these lines
    // come with every try.
    qCDebug(webServiceProviderLogging).noquote() << "Received error receiving messages from service: " + error;
    qCDebug(webServiceProviderLogging).noquote() << "Restarting polling of messages in 5 seconds.";
    // start() on a running timer begins its wait anew, so two errors close together lead to one
    // poll, counted from the later error.
    m_messagePollTimer.start();
}

// --- status loops -------------------------------------------------------------

void WebServiceProvider::checkMyVaccinesStatus()
{
    // The provider is the parent, so an open request goes with it and needs no entry in the list
    // of detached ones.
    auto *request = new GetMyvStatus(m_baseUrl, &m_manager, this);
    request->setFailureRun(&m_myvStatusFailures);
    connect(request, &GetMyvStatus::success, this, [this](const GetMyvStatus::Success &status) {
        emit serviceIsSynchronizingChanged(status.synchronizing);
        using common::status::Plugin;
        QString message;
        switch (status.pluginStatus) {
        case Plugin::NoSettings: message = tr("Missing settings."); break;
        case Plugin::IncompleteSettings: message = tr("Incomplete settings."); break;
        case Plugin::Pending:
            // Pending covers two situations: the settings check ended in an error, or it has some
            // other state and may still succeed.
            message = status.checkSettingsStatus.taskStatus == common::status::Task::Error
                          ? tr("Service unavailable.")
                          : tr("Checking availability...");
            break;
        case Plugin::Ready:
            message = tr("Last checked at %1.")
                          .arg(status.checkSettingsStatus.startDateTime.toString(QStringLiteral("HH:mm:ss")));
            break;
        }
        // Accessible needs Plugin::Ready, while present needs no more than an answer. Without
        // settings, listeners get false with "Missing settings." and then true; when the request
        // fails they get false for both.
        emit myvAccessibleChanged(status.pluginStatus == Plugin::Ready, message);
        emit myvServicePresentChanged(true);
        // Both handlers must end by starting the timer. An outcome that did not would stop this
        // loop for good.
        m_myvStatusTimer.start(m_myvStatusInterval);
    });
    connect(request, &GetMyvStatus::error, this, [this](const QString &message) {
        emit myvAccessibleChanged(false, message);
        emit myvServicePresentChanged(false);
        m_myvStatusTimer.start(m_myvStatusInterval);
    });
    request->send();
}

void WebServiceProvider::checkReaderStatus()
{
    // The same pattern as checkMyVaccinesStatus(), except that the answer is raw JSON and
    // reportReaders() both interprets it and starts the next wait.
    auto *request = new GetReaderStatus(m_baseUrl, &m_manager, this);
    request->setFailureRun(&m_readerStatusFailures);
    connect(request, &GetReaderStatus::done, this, &WebServiceProvider::reportReaders);
    connect(request, &GetReaderStatus::error, this, [this](const QString &message) {
        // A failed request uses the same signal as a readable answer, with the status "error", no
        // reader type and the request's own message.
        emit readerStatusChanged(QStringLiteral("error"), QString(), message);
        m_readerStatusTimer.start(m_readerStatusInterval);
    });
    request->send();
}

void WebServiceProvider::reportReaders(const QJsonObject &answer)
{
    const ReaderStatus status = readReaders(answer);
    emit readerStatusChanged(status.status, status.readerType, status.statusMessage);
    m_readerStatusTimer.start(m_readerStatusInterval);
}

bool WebServiceProvider::isLocalService(const QNetworkReply *reply) const
{
    // Scheme, host and port must match; the path does not count. QUrl::port() is -1 when the
    // address names none, so a base address without a port does not match a request written with
    // :443. Requests built from m_baseUrl agree by themselves.
    const QUrl base(m_baseUrl);
    const QUrl url = reply->url();
    return url.scheme() == base.scheme() && url.host() == base.host() && url.port() == base.port();
}

// Called after a TLS handshake and after any reply with an HTTP status, error statuses included,
// since each shows that the service is there.
void WebServiceProvider::serviceReached()
{    // A verified connection: the service can be reached.
    m_unreachable.succeeded(webServiceProviderLogging());

    // The open message poll may go over a connection another request made,
    // and the service holds it without a word: the service answering any
    // request ends the poll's run of failures that did not reach it.
    if (m_messagePollOpen)
        m_messageFailures.connected(PollMessageEventLogging());
}

// Sees every finished reply of the manager but signals changes only. With three refused requests
// and then an answered one, the first emits serviceConnectionLost(), the next two nothing, and the
// fourth emits serviceConnected().
void WebServiceProvider::watchServiceConnection(QNetworkReply *reply)
{
    if (!isLocalService(reply))
        return;
    // The attribute is set only when a response came in, so a 404 or 500 counts as reached
    // although reply->error() reports an error.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        serviceReached();
    // A handshake that fails names a peer with another identity: a new
    // process, after its authority was renewed.
    if ((webservice::request::isConnectionFailure(reply->error())
         || reply->error() == QNetworkReply::SslHandshakeFailedError)
        && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        // Already reported. The flag stays set until a reply with a status clears it below.
        if (m_serviceConnectionLost)
            return;
        m_serviceConnectionLost = true;
        qCDebug(webServiceProviderLogging) << "The local service is not reachable:"
                                            << webservice::request::replyErrorText(reply);
        emit serviceConnectionLost();
        return;
    }
    // Answered: over a new connection, which plain HTTP does not announce.
    if (m_serviceConnectionLost && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        // Cleared before the signal, so that whatever listeners trigger meets the new state.
        m_serviceConnectionLost = false;
        qCDebug(webServiceProviderLogging) << "The local service answers again.";
        emit serviceConnected();
    }
}

WebServiceProvider::ReaderStatus WebServiceProvider::readReaders(const QJsonObject &answer)
{
    const QJsonValue readers = answer.value(QStringLiteral("readers"));
    // Applies to an explicit JSON null. A missing key gives an undefined value, for which isNull()
    // is false; it then reads as an empty array and ends in "No card reader detected."
    if (readers.isNull())
        return {QStringLiteral("error"), QString(), tr("Unexpected response.")};
    bool vumo = false;
    bool cherry = false;
    for (const QJsonValue &element : readers.toArray()) {
        const QJsonObject reader = element.toObject();
        // An element that is not an object converts to an empty one and is skipped as well.
        if (reader.isEmpty())
            continue;
        const QString name = reader.value(QStringLiteral("name")).toString();
        // The comparison is case-sensitive here, while the one for Cherry ignores case: "CHERRY X"
        // matches, "VUMO X" does not.
        vumo = vumo || name.contains(QLatin1String("Vumo"));
        cherry = cherry || name.contains(QLatin1String("Cherry"), Qt::CaseInsensitive);
    }
    // Tested after the whole list has been read, so a Vumo reader wins wherever it stands: "Cherry
    // A" followed by "Vumo B" reports vumo.
    if (vumo)
        return {QStringLiteral("ok"), QStringLiteral("vumo"), tr("Vumo Secure Card Reader connected.")};
    if (cherry)
        return {QStringLiteral("ok"), QStringLiteral("cherry"), tr("Cherry Card Reader connected.")};
    // Also the result when readers are connected but none of their names matches.
    return {QStringLiteral("warning"), QString(), tr("No card reader detected.")};
}

// --- HIN client and MediWinCB ---------------------------------------------------

void WebServiceProvider::requestHinClientStatus()
{
    // Asks the HIN client at its own port, not at m_baseUrl. A failure is reported as NotAvailable
    // through the same signal, so listeners need no separate error path.
    auto *request = detached(new GetHinClientStatus(webservice::hinClientPort(), &m_manager, nullptr));
    connect(request, &GetHinClientStatus::done, this, &WebServiceProvider::hinClientStatusReceived);
    connect(request, &GetHinClientStatus::error, this, [this] { emit hinClientStatusReceived(NotAvailable); });
    request->send();
}

void WebServiceProvider::requestMediWinCBConfiguration()
{
    auto *request = detached(new GetMediWinCBConfiguration(m_baseUrl, &m_manager, nullptr));
    // A failure is only logged and no signal follows, so a caller must not wait for one.
    connect(request, &GetMediWinCBConfiguration::error, this, [](const QString &message) {
        qCDebug(webServiceProviderLogging) << "request mediwinCB configuration ended with ERROR" << message;
    });
    connect(request, &GetMediWinCBConfiguration::done, this, &WebServiceProvider::mediWinCBConfigurationReceived);
    request->send();
}

void WebServiceProvider::publishMediWinCBConfiguration(const MediWinCBConfiguration &configuration)
{
    auto *request = detached(new SetMediWinCBConfiguration(m_baseUrl, &m_manager, configuration, nullptr));
    connect(request, &SetMediWinCBConfiguration::error, this, [](const QString &message) {
        qCDebug(webServiceProviderLogging) << "publish mediwinCB configuration ended with ERROR" << message;
    });
    // The configuration in the answer leaves by the same signal as one that was read, so listeners
    // of requestMediWinCBConfiguration() see it too.
    connect(request, &SetMediWinCBConfiguration::done, this, &WebServiceProvider::mediWinCBConfigurationReceived);
    request->send();
}

// --- credentials and the context ---------------------------------------------------

void WebServiceProvider::publishCredentials(const QVector<Credential> &credentials)
{
    QVector<structure::content::CredentialVariable> variables;
    for (const Credential &credential : credentials) {
        // A kind without a published form gives an empty variable; the
        // service refuses a whole publication for one incomplete element.
        const structure::content::CredentialVariable variable = credential.createCredentialVariable();
        if (!isEmpty(variable))
            variables.append(variable);
    }
    qCDebug(webServiceProviderLogging) << "publishing credentials:";
    // Replaces the whole set. An empty one counts as well: m_haveCredentials becomes true and an
    // empty list is published.
    m_credentials = variables;
    m_haveCredentials = true;
    // Tells an open publication that its data is outdated. Say version 1 is on its way and this
    // makes it 2: when 1 is answered, the numbers differ, the context is not marked as served, and
    // version 2 is sent.
    ++m_credentialsVersion;
    m_credentialsContextId.clear();
    publishCredentialsIfNeeded();
}

void WebServiceProvider::publishCredentialsIfNeeded()
{
    // One publication at a time. A call made while one is open may return here, because the done
    // handler calls this method again.
    if (!m_haveCredentials || m_publishingCredentials)
        return;
    // Never to "/context//credentials/": they follow once there is a context.
    if (m_contextId.isEmpty()) {
        qCDebug(webServiceProviderLogging) << "No context yet: the credentials follow once it is created.";
        return;
    }
    // This context already has the current set. This test also ends the chain of calls from the
    // done handler.
    if (m_credentialsContextId == m_contextId)
        return;
    // Copies for the handler: both members may have changed by the time the answer arrives.
    const QString contextId = m_contextId;
    const int version = m_credentialsVersion;
    m_publishingCredentials = true;
    auto *request = detached(
        new webservice::request::PublishCredentials(m_baseUrl, contextId, m_credentials, &m_manager, nullptr));
    connect(request, &webservice::request::PublishCredentials::done, this, [this, contextId, version] {
        // Must come before the call below, which would otherwise return at its first test.
        m_publishingCredentials = false;
        qCDebug(webServiceProviderLogging) << "Credentials published to context" << contextId;
        if (version == m_credentialsVersion)
            m_credentialsContextId = contextId;
        // Changed meanwhile, or a newer context.
        publishCredentialsIfNeeded();
    });
    connect(request, &webservice::request::PublishCredentials::error, this, [this](const QString &message) {
        // There is no retry from here. Since m_credentialsContextId was not set, the next new set,
        // or the next context created, publishes again.
        m_publishingCredentials = false;
        qCDebug(webServiceProviderLogging) << "Publishing the credentials failed:" << message;
    });
    request->send();
}

void WebServiceProvider::forgetPublishedCredentials()
{
    // An open publication may be one the service lost as well.
    ++m_credentialsVersion;
    // Sends nothing by itself. The next publishCredentialsIfNeeded() finds no served context and
    // publishes again, even to the same id; an open publication brings that call about when it
    // succeeds.
    m_credentialsContextId.clear();
}

void WebServiceProvider::deleteContext(const QString &contextId)
{
    // An empty id would turn the path into "/context//", which names no context.
    if (contextId.isEmpty())
        return;
    qCDebug(webServiceProviderLogging) << "Deleting the context nobody follows:" << contextId;
    using webservice::request::LocalServiceCall;
    const QNetworkRequest request =
        LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/context/") + contextId + QLatin1Char('/'));
    QNetworkReply *reply = LocalServiceCall::managerFor(&m_manager, request)->deleteResource(request);
    // The outcome is only logged, and m_contextId is left as it is. The reply has no other owner
    // that clears it away early, so the handler releases it.
    connect(reply, &QNetworkReply::finished, this, [reply, contextId] {
        qCDebug(webServiceProviderLogging) << "Deleting context" << contextId << "ended with status"
                                           << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                                           << webservice::request::replyErrorText(reply);
        reply->deleteLater();
    });
}

webservice::request::CreateContext *WebServiceProvider::postCreateContext(QString baseUrl, QJsonDocument document)
{
    auto *request = new webservice::request::CreateContext(baseUrl, document, &m_manager, this);
    // Connected before the caller gets the request, so m_contextId is already set when the
    // caller's own direct handlers run.
    connect(request, &webservice::request::CreateContext::done, this, [this](const QJsonObject &answer) {
        // An answer without an id leaves the current context in force.
        if (!answer.contains(QStringLiteral("_id")))
            return;
        m_contextId = answer.value(QStringLiteral("_id")).toString();
        qCDebug(webServiceProviderLogging) << "initialize() context created with id" << m_contextId;
        // With the set published to context "a" and "b" just created, the ids differ and the set
        // goes to "b". If a publication to "a" is still open, its done handler takes care of this.
        publishCredentialsIfNeeded();
    });
    return request;
}

// Uses the address and context id of the caller, not m_baseUrl and m_contextId; the same holds for
// setContext() and checkContext().
webservice::request::GetContextEvent *WebServiceProvider::getContextEvent(QString baseUrl, QString contextId)
{
    return new webservice::request::GetContextEvent(baseUrl, contextId, &m_manager, this);
}

webservice::request::SetContext *WebServiceProvider::setContext(QString baseUrl, QString contextId,
                                                                QJsonDocument document)
{
    return new webservice::request::SetContext(baseUrl, contextId, document, &m_manager, this);
}

webservice::request::CheckContext *WebServiceProvider::checkContext(QString baseUrl, QString contextId)
{
    return new webservice::request::CheckContext(baseUrl, contextId, &m_manager, this);
}

CreateMyvDossier *WebServiceProvider::createMyvDossierRequest(const domain::Patient &patient)
{
    return new CreateMyvDossier(m_baseUrl, &m_manager, patient, this);
}

// Passes on the current m_contextId, which is empty until postCreateContext() has received an
// answer with an id, so create the context first.
RequestMyvAccess *WebServiceProvider::createMyvAccessRequest(const QString &myvId, const QString &gln,
                                                             const QString &org, const QString &card)
{
    // The request takes the organisation before the GLN.
    return new RequestMyvAccess(m_baseUrl, &m_manager, m_contextId, myvId, org, gln, card, this);
}

GetMyvOrganizations *WebServiceProvider::createMyvOrganizationRequest()
{
    return new GetMyvOrganizations(m_baseUrl, &m_manager, this);
}

// --- the cloud account ----------------------------------------------------------

webservice::request::GetVumoCloudOAuth2Token *WebServiceProvider::getVumoCloudOAuth2Token(
    QString baseUrl, QString userName, QString password,
    webservice::request::GetVumoCloudOAuth2Token::ErrorCallback errorCallback,
    webservice::request::GetVumoCloudOAuth2Token::SuccessCallback successCallback)
{
    using webservice::request::GetVumoCloudOAuth2Token;
    // Name and password are moved from here on; the two parameters must not be read again below.
    GetVumoCloudOAuth2Token::Parameter parameter{std::move(userName), std::move(password)};
    // Without parent: it goes with the provider, unanswered, if still pending.
    return detached(GetVumoCloudOAuth2Token::createAndSend(m_manager, baseUrl, parameter, std::move(errorCallback),
                                                           std::move(successCallback), nullptr));
}

// The result goes to the two callbacks and not to a signal of this class;
// VumoCloudProvider::logout() turns them into its own signals.
webservice::request::PostVumoLogout *
WebServiceProvider::postVumoLogout(QString baseUrl, QString accountName,
                                   webservice::request::PostVumoLogout::ErrorCallback errorCallback,
                                   webservice::request::PostVumoLogout::SuccessCallback successCallback)
{
    using webservice::request::PostVumoLogout;
    return PostVumoLogout::createAndSend(&m_manager, baseUrl, PostVumoLogout::Parameter{std::move(accountName)},
                                         std::move(errorCallback), std::move(successCallback), nullptr);
}
