#pragma once

#include "controller/session.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace http {
namespace server {
class Request;
class Response;
} // namespace server
} // namespace http

// The long-poll clients by the key of their "SessionID" cookie. A request
// without a usable cookie (32 letters and digits, as issued) gets a new
// session under a key drawn from the system's cryptographic random source. Sessions whose client has not come
// by for the idle timeout, and on which no request waits, expire.
// Main thread only.
class SessionCollection
{
public:
    static constexpr qint64 DefaultIdleTimeout = 10 * 60 * 1000; // ms

    explicit SessionCollection(qint64 idleTimeout = DefaultIdleTimeout,
                               int maxQueuedMessages = Session::DefaultMaxQueuedMessages);

    // The session of the request's client, created when needed; never null.
    QSharedPointer<Session> getSession(QSharedPointer<http::server::Request> request);
    // Puts the session's cookie into the response.
    void processSession(Session &session, QSharedPointer<http::server::Response> response);
    // The live sessions in ascending key order.
    QVector<QSharedPointer<Session>> getSessions();

private:
    void removeExpired();

    const qint64 m_idleTimeout;
    const int m_maxQueuedMessages;
    QMap<QString, QSharedPointer<Session>> m_sessions;
};
