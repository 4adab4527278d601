#include "controller/sessioncollection.h"

#include <http/server/request.h>
#include <http/server/response.h>

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// Only the form the service issues: any other value names no session and
// gets a new one, so a client cannot make the service keep keys of its choice.
const QRegularExpression sessionRegularExpression(QStringLiteral("(?:^|;)\\s*SessionID=([0-9a-zA-Z]{32})\\s*(?:;|$)"));

// The key is all that tells one client's session from another's, so it
// must not be guessable.
QString getSessionKey()
{
    static const QString possibleCharacters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    constexpr int keyLength = 32;
    QString key;
    key.reserve(keyLength);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < keyLength; ++i)
        key.append(possibleCharacters.at(int(random->bounded(quint32(possibleCharacters.size())))));
    return key;
}

} // namespace

SessionCollection::SessionCollection(qint64 idleTimeout, int maxQueuedMessages)
    : m_idleTimeout(idleTimeout)
    , m_maxQueuedMessages(maxQueuedMessages)
{
}

QSharedPointer<Session> SessionCollection::getSession(QSharedPointer<http::server::Request> request)
{
    removeExpired();
    QString key;
    if (request) {
        const QRegularExpressionMatch match = sessionRegularExpression.match(request->header(QStringLiteral("cookie")));
        if (match.hasMatch())
            key = match.captured(1);
    }
    if (key.isEmpty()) {
        do {
            key = getSessionKey();
        } while (m_sessions.contains(key));
    }
    QSharedPointer<Session> &session = m_sessions[key];
    if (!session) {
        session = QSharedPointer<Session>::create(key, m_maxQueuedMessages);
        qCDebug(sessionLogging) << "New session; now" << m_sessions.size() << "sessions.";
    }
    session->touch();
    return session;
}

void SessionCollection::processSession(Session &session, QSharedPointer<http::server::Response> response)
{
    if (response)
        response->setHeader(QStringLiteral("Set-Cookie"), QStringLiteral("SessionID=%1;").arg(session.getKey()));
}

QVector<QSharedPointer<Session>> SessionCollection::getSessions()
{
    removeExpired();
    QVector<QSharedPointer<Session>> sessions;
    sessions.reserve(m_sessions.size());
    for (const QSharedPointer<Session> &session : qAsConst(m_sessions))
        sessions.append(session);
    return sessions;
}

void SessionCollection::removeExpired()
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        const Session &session = *it.value();
        if (!session.isAwaited() && session.idleTime() >= m_idleTimeout) {
            qCDebug(sessionLogging) << "Session expired after" << session.idleTime() << "ms without its client;"
                                    << session.queuedMessages() << "events dropped.";
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}
