#include "contexteventcontroller.h"

#include "contextcontrollerstrategy.h"
#include "contextservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <logvalue.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(contextEventControllerLogging, "ch.orlaxe.vumo-service.context.eventcontroller")

namespace {

const QString clientCookie = QStringLiteral("ContextClientID");
const QString waitMarker = QStringLiteral("wait=$.");

QString cookieValue(const QString &header)
{
    static const QRegularExpression pattern(QStringLiteral("(?:^|;)\\s*ContextClientID=([A-Za-z0-9]{32})(?:;|$)"));
    return pattern.match(header).captured(1);
}

QString newClientKey()
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString key(32, Qt::Uninitialized);
    for (int i = 0; i < key.size(); ++i)
        key[i] = alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size()))));
    return key;
}

} // namespace

void ContextEventController::onNewRequest()
{
    if (m_id.isEmpty())
        throw std::runtime_error("Context id required.");

    const QString prefer = m_request->header(QStringLiteral("Prefer"));
    if (prefer.contains(waitMarker)) {
        m_item = prefer.split(waitMarker).at(1);
        qCDebug(contextEventControllerLogging).noquote() << "Waiting for context item" << logvalue::text(m_item, 256);
    }

    if (m_method != http::server::Request::HTTP_GET) {
        answer(405, "Method not allowed.", QStringLiteral("text/plain"));
        deleteLater();
        return;
    }
    qCDebug(contextEventControllerLogging).noquote() << "Accessing context" << logvalue::text(m_id, 256) << ".";

    // What a client has seen is kept per client, so that every follower of a
    // context gets every change.
    m_client = cookieValue(m_request->header(QStringLiteral("Cookie")));
    if (m_client.isEmpty()) {
        m_client = newClientKey();
        m_newClient = true;
    }

    const QJsonValue context = m_contextService.getContext(m_id);
    if (context.isNull() && m_strategy.wasDeliveredAndDeleted(m_id)) {
        // What its followers were given is gone.
        qCDebug(contextEventControllerLogging) << "Context changed since last sent. Immediately return.";
        onContextChanged(m_id, context);
        return;
    }
    const QString seenBy = m_newClient ? QString() : m_client;
    if (!context.isNull() && m_strategy.lastSentContext(m_id, seenBy) != context.toObject()) {
        qCDebug(contextEventControllerLogging) << "Context changed since last sent. Immediately return.";
        onContextChanged(m_id, context);
        if (m_answered)
            return;
    } else {
        qCDebug(contextEventControllerLogging) << "Current context has already been sent. Wait for change...";
    }
    connect(&m_contextService, &ContextService::contextChanged, this, &ContextEventController::onContextChanged);
}

void ContextEventController::onContextChanged(const QString &key, const QJsonValue &context)
{
    // Several changes may come before the deferred deletion: answer once.
    if (m_answered || key != m_id)
        return;
    if (context.isNull()) {
        m_answered = true;
        setCacheHeaders();
        answer(404);
        deleteLater();
        return;
    }
    const QJsonObject object = context.toObject();
    if (!m_item.isEmpty() && !object.contains(m_item)) {
        qCDebug(contextEventControllerLogging).noquote()
            << "Context changed but doesnt have the item we're waiting for" << logvalue::text(m_item, 256);
        return;
    }
    qCDebug(contextEventControllerLogging) << "Context changed. Return long polling.";
    m_answered = true;
    setCacheHeaders();
    m_strategy.setLastSentContext(m_id, m_client, object);
    answer(200, QJsonDocument(object).toJson(), QStringLiteral("application/json"));
    deleteLater();
}

void ContextEventController::setCacheHeaders()
{
    m_response->setHeader(QStringLiteral("Cache-Control"), QStringLiteral("no-cache, no-store, must-revalidate"));
    m_response->setHeader(QStringLiteral("Pragma"), QStringLiteral("no-cache"));
    m_response->setHeader(QStringLiteral("Expires"), QStringLiteral("0"));
    if (m_newClient) {
        // Over HTTPS a page of an accepted origin fetches across sites; its
        // browser keeps such a cookie only when it says so.
        const QString crossSite = m_request->isSecure() ? QStringLiteral("; SameSite=None; Secure") : QString();
        m_response->setHeader(QStringLiteral("Set-Cookie"),
                              QStringLiteral("%1=%2; Path=/context/; HttpOnly%3").arg(clientCookie, m_client, crossSite));
    }
}
