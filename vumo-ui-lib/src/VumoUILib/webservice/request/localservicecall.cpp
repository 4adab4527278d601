#include "localservicecall.h"

#include <VumoUILib/webservice/localservice.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QAuthenticator>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslError>
#include <QUrl>
#include <VumoUILib/util/personallog.h>

namespace webservice {
namespace request {

namespace {

// The peer's chain leads to no authority this process trusts.
bool isUnknownAuthority(const QSslError &error)
{
    switch (error.error()) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateSignatureFailed:
        return true;
    default:
        return false;
    }
}

// On a reply: running on the connections when they were dropped.
const char *const droppedProperty = "_vumoLocalServiceConnectionDropped";

// Ends a reply that is still running. One that failed already ends by
// itself, its finished signal on its way: aborting it would raise its
// failure a second time, which Qt refuses with a warning of its own.
void abortRunning(QNetworkReply *reply)
{
    if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
        reply->abort();
}
// On a manager requests are given: the local service's connections beside it.
const char *const connectionsProperty = "_vumoLocalServiceConnections";

// A manager for the local service alone. It counts its replies, so that once
// replaced it goes with the last of them: its network thread then waits for
// nothing of this thread, and the manager's end, which waits for that
// thread, is over at once. Dropping the connections of a manager in use
// instead waits up to 5 s for its network thread, which may itself be
// waiting for this thread to take a certificate of a request in its
// handshake.
class LocalServiceManager : public QNetworkAccessManager
{
public:
    LocalServiceManager(int generation, QObject *parent) : QNetworkAccessManager(parent), m_generation(generation) {}
    ~LocalServiceManager() override
    {
        // Here, not in the base's destructor, while the count still exists.
        m_replaced = false;
        qDeleteAll(findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly));
    }

    int generation() const { return m_generation; }

    // Takes no further requests and goes once its last reply has gone.
    void replace(const QLoggingCategory &category)
    {
        m_category = &category;
        m_replaced = true;
        if (m_replies == 0)
            close();
    }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
        ++m_replies;
        connect(reply, &QObject::destroyed, this, [this] {
            if (--m_replies == 0 && m_replaced)
                close();
        });
        return reply;
    }

private:
    void close()
    {
        const QLoggingCategory &category = *m_category;
        qCDebug(category) << "The replaced connections to the local service close after their last request.";
        deleteLater();
    }

    const int m_generation;
    int m_replies = 0;
    bool m_replaced = false;
    const QLoggingCategory *m_category = nullptr;
};

// The local service's managers beside a manager that requests are given: the
// current one, and those replaced whose replies have not all gone. Their
// generation counts the drops of the connections for a renewed authority.
class LocalServiceConnections : public QObject
{
public:
    // Those beside the manager, or the ones it belongs to.
    static LocalServiceConnections *of(QNetworkAccessManager *manager)
    {
        if (auto *own = dynamic_cast<LocalServiceManager *>(manager))
            return static_cast<LocalServiceConnections *>(own->parent());
        auto *connections = qvariant_cast<QObject *>(manager->property(connectionsProperty));
        if (!connections) {
            connections = new LocalServiceConnections(manager);
            manager->setProperty(connectionsProperty, QVariant::fromValue(connections));
        }
        return static_cast<LocalServiceConnections *>(connections);
    }

    // The generation of the manager a reply went out with; -1 for any other.
    static int generationOf(const QNetworkAccessManager *manager)
    {
        const auto *own = dynamic_cast<const LocalServiceManager *>(manager);
        return own ? own->generation() : -1;
    }

    int generation() const { return m_generation; }

    QNetworkAccessManager *current()
    {
        if (!m_current) {
            m_current = new LocalServiceManager(m_generation, this);
            // The same cookies: the service tells its followers apart by them.
            QNetworkCookieJar *jar = m_shared->cookieJar();
            m_current->setCookieJar(jar);
            jar->setParent(m_shared);
            // Whoever follows the given manager's replies sees these too.
            connect(m_current, &QNetworkAccessManager::finished, m_shared, &QNetworkAccessManager::finished);
            connect(m_current, &QNetworkAccessManager::encrypted, m_shared, &QNetworkAccessManager::encrypted);
            connect(m_current, &QNetworkAccessManager::sslErrors, m_shared, &QNetworkAccessManager::sslErrors);
            connect(m_current, &QNetworkAccessManager::authenticationRequired, m_shared,
                    &QNetworkAccessManager::authenticationRequired);
            connect(m_current, &QNetworkAccessManager::proxyAuthenticationRequired, m_shared,
                    &QNetworkAccessManager::proxyAuthenticationRequired);
            connect(m_current, &QNetworkAccessManager::preSharedKeyAuthenticationRequired, m_shared,
                    &QNetworkAccessManager::preSharedKeyAuthenticationRequired);
        }
        if (m_current->proxy() != m_shared->proxy())
            m_current->setProxy(m_shared->proxy());
        return m_current;
    }

    // Drops the connections: the next requests go out with a new manager,
    // and the replies still running on the old ones are marked, so that
    // their calls send them again should they fail unanswered. They end by
    // themselves: those on connections made with the old trust fail their
    // handshakes, and the network thread may have sent such a failure on its
    // way already, which an abort would raise a second time.
    void drop(const QLoggingCategory &category)
    {
        ++m_generation;
        LocalServiceManager *replaced = m_current;
        m_current = nullptr;
        if (!replaced)
            return;
        const auto replies = replaced->findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly);
        for (QNetworkReply *reply : replies) {
            if (reply->isRunning())
                reply->setProperty(droppedProperty, true);
        }
        replaced->replace(category);
    }

    // The authority the connections were last dropped for.
    QByteArray tried;

private:
    explicit LocalServiceConnections(QNetworkAccessManager *shared) : QObject(shared), m_shared(shared) {}

    QNetworkAccessManager *m_shared;
    QPointer<LocalServiceManager> m_current;
    int m_generation = 0;
};

} // namespace

LocalServiceCall::LocalServiceCall(QObject *request, const QLoggingCategory &category, int transferTimeoutMs)
    : m_request(request), m_category(category), m_transferTimeout(transferTimeoutMs)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, m_request, [this] {
        // A reply that failed meanwhile ends with its own failure.
        if (!m_reply || m_reply->isFinished() || m_reply->error() != QNetworkReply::NoError)
            return;
        if (m_longPoll)
            qCDebug(m_category) << "No answer within" << m_transferTimeout << "ms; the long poll ends.";
        else if (m_failureRun)
            // The poll's run of failures logs the time-out when it starts one.
            qCDebug(m_category) << "No answer within" << m_transferTimeout << "ms; giving up.";
        else
            qCInfo(m_category) << "No answer within" << m_transferTimeout << "ms; giving up.";
        m_timedOut = true;
        // Emits finished at once, so the request's handler runs from here.
        m_reply->abort();
    });
}

LocalServiceCall::~LocalServiceCall()
{
    // A finished reply was released by finish().
    if (!m_reply || m_finished)
        return;
    m_reply->disconnect(m_request);
    abortRunning(m_reply);
    m_reply->deleteLater();
}

QNetworkAccessManager *LocalServiceCall::managerFor(QNetworkAccessManager *manager, const QNetworkRequest &request)
{
    if (!manager || !isLocalServiceUrl(request.url()))
        return manager;
    return LocalServiceConnections::of(manager)->current();
}

QNetworkRequest LocalServiceCall::networkRequest(const QString &url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    if (request.url().scheme() == QLatin1String("https"))
        request.setSslConfiguration(localServiceSslConfiguration());
    return request;
}

void LocalServiceCall::watch(QNetworkReply *reply)
{
    m_reply = reply;
    // Only this request's own reply: other replies of the shared manager are
    // none of its business. Not ignoring the errors fails the handshake, so
    // nothing is sent to an unverified peer.
    m_unknownAuthority = false;
    m_certificateRejected = false;
    m_secured = false;
    m_generation = LocalServiceConnections::generationOf(reply->manager());
    QObject::connect(reply, &QNetworkReply::sslErrors, m_request, [this](const QList<QSslError> &errors) {
        m_certificateRejected = m_certificateRejected || !errors.isEmpty();
        for (const QSslError &error : errors) {
            qCDebug(m_category).noquote() << "SSL error: " + error.errorString();
            m_unknownAuthority = m_unknownAuthority || isUnknownAuthority(error);
        }
    });
    // Emitted once the handshake passed with this process's trust: the peer
    // is the service.
    QObject::connect(reply, &QNetworkReply::encrypted, m_request, [this, reply] {
        if (reply != m_reply)
            return;
        m_secured = true;
        if (m_failureRun)
            m_failureRun->connected(m_category);
    });
    // Connected before the request's handler, which a retry keeps away.
    QObject::connect(reply, &QNetworkReply::finished, m_request, [this, reply] { retryWithRenewedAuthority(reply); });
    const auto restart = [this] {
        if (m_timer.isActive())
            m_timer.start();
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, m_request, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, m_request, restart);
    m_timer.start(m_transferTimeout);
}

QBuffer *LocalServiceCall::upload(const QByteArray &body) const
{
    auto *buffer = new QBuffer(m_request);
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    m_upload = buffer;
    return buffer;
}

bool LocalServiceCall::retryWithRenewedAuthority(QNetworkReply *reply)
{
    if (m_resent || m_timedOut || reply != m_reply || !isLocalServiceUrl(reply->url()))
        return false;
    QNetworkAccessManager *manager = reply->manager();
    const QNetworkAccessManager::Operation operation = reply->operation();
    const bool hasBody = operation == QNetworkAccessManager::PostOperation
                         || operation == QNetworkAccessManager::PutOperation
                         || operation == QNetworkAccessManager::CustomOperation;
    if (!manager || (hasBody && !m_upload))
        return false;
    LocalServiceConnections *connections = LocalServiceConnections::of(manager);

    bool drop = false;
    if (reply->property(droppedProperty).toBool()) {
        // Running when the connections were dropped: an answer of the
        // service stands; a failure without one is sent again.
        if (reply->error() == QNetworkReply::NoError
            || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return false;
    } else {
        if (reply->error() != QNetworkReply::SslHandshakeFailedError)
            return false;
        // Sent before the connections were last dropped: its handshake failed
        // on one of the old connections (a request queued behind another on
        // one hears no TLS error of its own), and a new one carries the
        // renewed trust.
        if (m_generation == connections->generation()) {
            if (!m_unknownAuthority)
                return false;
            // The manager keeps its connection to the service, and with it the
            // trust it was made with, for as long as requests keep using it: a
            // renewed authority is read, but never reaches that connection.
            // Once for each authority the file holds, the manager's connections
            // are dropped.
            const QList<QSslCertificate> authorities = rereadLocalServiceAuthority();
            QByteArray stamp;
            for (const QSslCertificate &authority : authorities)
                stamp += authority.digest(QCryptographicHash::Sha256);
            if (stamp.isEmpty() || connections->tried == stamp)
                return false;
            connections->tried = stamp;
            drop = true;
            qCInfo(m_category).noquote()
                << "The local service's certificate is not trusted; sending again with its authority re-read from"
                << localServiceAuthorityFile();
        }
    }
    m_resent = true;
    // Its end no longer reaches the request; the second reply's does.
    reply->disconnect(m_request);
    // Requests sent from now on go out over new connections, and those still
    // running over the old ones end now; their calls send them again.
    if (drop)
        connections->drop(m_category);
    QMetaObject::invokeMethod(m_request, [this] { resend(); }, Qt::QueuedConnection);
    return true;
}

void LocalServiceCall::resend()
{
    // Gone with its manager: nothing is left to send with.
    QNetworkReply *failed = m_reply;
    if (!failed || !failed->manager())
        return;
    QNetworkAccessManager *manager = LocalServiceConnections::of(failed->manager())->current();

    QNetworkRequest request = failed->request();
    request.setSslConfiguration(localServiceSslConfiguration());
    if (m_upload)
        m_upload->seek(0);
    QNetworkReply *next = nullptr;
    switch (failed->operation()) {
    case QNetworkAccessManager::HeadOperation: next = manager->head(request); break;
    case QNetworkAccessManager::GetOperation: next = manager->get(request); break;
    case QNetworkAccessManager::PutOperation: next = manager->put(request, m_upload.data()); break;
    case QNetworkAccessManager::PostOperation: next = manager->post(request, m_upload.data()); break;
    case QNetworkAccessManager::DeleteOperation: next = manager->deleteResource(request); break;
    default:
        next = manager->sendCustomRequest(request, request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray(),
                                          m_upload.data());
        break;
    }
    failed->deleteLater();
    watch(next);
    m_connectDone(next);
}

bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

namespace {

// What a request to the local service says when a program that does not
// speak TLS answered on the service's address.
QString notTlsText(const QUrl &url)
{
    const QString host = url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']')
                                                                 : url.host();
    return QCoreApplication::translate("webservice::request::LocalServiceCall",
                                       "The program on %1:%2 does not speak TLS; is another program using the port?")
        .arg(host)
        .arg(url.port());
}

} // namespace

QString replyErrorText(const QNetworkReply *reply)
{
    if (reply->error() == QNetworkReply::HostNotFoundError)
        return QCoreApplication::translate("QHttp", "Host %1 not found").arg(reply->url().host());
    return reply->errorString();
}

Received Received::take(QNetworkReply *reply, bool timedOut)
{
    Received received;
    received.timedOut = timedOut;
    if (!reply) {
        received.lost = true;
        return received;
    }
    received.error = reply->error();
    received.errorText = replyErrorText(reply);
    received.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    received.contentType = reply->rawHeader("Content-Type");
    // An aborted reply is closed: reading it only warns that it is not open.
    if (reply->isOpen())
        received.body = reply->readAll();
    received.url = reply->request().url();
    return received;
}

void LocalServiceCall::finish()
{
    m_finished = true;
    m_timer.stop();
    received();
    if (m_reply)
        m_reply->deleteLater();
}

const Received &LocalServiceCall::received() const
{
    if (!m_read) {
        m_received = Received::take(m_reply, m_timedOut);
        m_received.secured = m_secured;
        m_read = true;
        // A handshake that failed before any certificate was judged met a
        // peer that answered, but not in TLS: another program holds the
        // service's port, and "SSL handshake failed" alone would send the
        // reader to the certificates.
        if (m_received.error == QNetworkReply::SslHandshakeFailedError && !m_certificateRejected
            && isLocalServiceUrl(m_received.url))
            m_received.errorText = notTlsText(m_received.url);
    }
    return m_received;
}

namespace {
void (*readingObserver)() = nullptr;
} // namespace

const Received &LocalServiceCall::answerToRead() const
{
    if (readingObserver)
        readingObserver();
    return received();
}

void LocalServiceCall::setReadingObserver(void (*observer)())
{
    readingObserver = observer;
}

LocalServiceCall::Answer LocalServiceCall::judge(const QString &infoText, const Inspect &inspect) const
{
    return judge(received(), m_request->metaObject()->className(), m_category, infoText, inspect, m_failureRun);
}

LocalServiceCall::Answer LocalServiceCall::judge(const Received &received, const char *context,
                                                 const QLoggingCategory &category, const QString &infoText,
                                                 const Inspect &inspect, FailureRun *run)
{
    Answer answer;
    // The level of a failure's lines that are not debug lines anyway.
    const auto level = [&](QtMsgType own) {
        return run && run->repeats(answer.message, received.reachedService()) ? QtDebugMsg : own;
    };
    const auto withReason = [&] { return infoText + QStringLiteral(" Reason: ") + answer.message; };
    const auto log = [&category](QtMsgType type, const QString &text) {
        if (type == QtWarningMsg)
            qCWarning(category).noquote() << text;
        else if (type == QtInfoMsg)
            qCInfo(category).noquote() << text;
        else
            qCDebug(category).noquote() << text;
    };

    if (received.lost) {
        answer.message = QCoreApplication::translate(context, "Request lost.");
        level(QtDebugMsg);
        return answer;
    }

    if (received.timedOut) {
        answer.message = QCoreApplication::translate(context, "Request timed out.");
        const QtMsgType type = level(QtInfoMsg);
        if (!infoText.isEmpty())
            log(type, withReason());
        qCDebug(category).noquote() << answer.message;
        return answer;
    }

    if (received.error != QNetworkReply::NoError) {
        if (received.status == 403) {
            answer.message = QCoreApplication::translate(context, "Access to server forbidden");
            level(QtDebugMsg);
            return answer;
        }
        const QJsonObject object = QJsonDocument::fromJson(received.body).object();
        answer.message = object.value(QStringLiteral("error")).toString();
        if (answer.message.isEmpty())
            answer.message = received.errorText;
        // A poll's failure that found no service starts an outage of the
        // local service: something is wrong, not only this poll.
        const QtMsgType type = level(run && !received.reachedService() ? QtWarningMsg : QtInfoMsg);
        if (!infoText.isEmpty())
            log(type, withReason());
        qCDebug(category).noquote() << QString::fromUtf8(QJsonDocument(object).toJson());
        qCDebug(category).noquote() << answer.message;
        return answer;
    }

    if (received.status != 200 && received.status != 201) {
        answer.message = QCoreApplication::translate(context, "Unexpected response %1.").arg(received.status);
        log(level(QtWarningMsg), answer.message);
        qCDebug(category).noquote() << personallog::masked(received.body);
        return answer;
    }

    const QString contentType = received.contentTypeText();
    const QByteArray &body = received.body;
    if (inspect)
        inspect(contentType, body);
    if (!contentType.contains(QLatin1String("application/json"))) {
        answer.message = QCoreApplication::translate(context, "Unexpected response format %1.").arg(contentType);
        log(level(QtWarningMsg), answer.message);
        qCDebug(category).noquote() << personallog::masked(body);
        return answer;
    }

    answer.ok = true;
    answer.body = body;
    return answer;
}

} // namespace request
} // namespace webservice
