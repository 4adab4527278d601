#include "notificationsinterface.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <utility>

namespace {

QJsonValue hintValue(const QVariant &value)
{
    // Structured hints (image data) are only named by their D-Bus signature.
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return QStringLiteral("<%1>").arg(value.value<QDBusArgument>().currentSignature());
    return QJsonValue::fromVariant(value);
}

} // namespace

NotificationsInterface::NotificationsInterface(const QStringList &capabilities, QObject *parent)
    : QObject(parent)
    , m_capabilities(capabilities)
{
}

void NotificationsInterface::setCapabilities(const QStringList &capabilities)
{
    m_capabilities = capabilities;
}

void NotificationsInterface::setStalled(bool stalled)
{
    m_stalled = stalled;
}

uint NotificationsInterface::Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int expire_timeout)
{
    // A known id is replaced in place; anything else gets a new one, as the
    // freedesktop notification interface asks.
    const uint id = m_open.contains(replaces_id) ? replaces_id : ++m_lastId;
    QJsonObject jsonHints;
    for (auto it = hints.begin(); it != hints.end(); ++it)
        jsonHints.insert(it.key(), hintValue(it.value()));
    QJsonObject call{
        {"app_name", app_name},
        {"replaces_id", qint64(replaces_id)},
        {"app_icon", app_icon},
        {"summary", summary},
        {"body", body},
        {"actions", QJsonArray::fromStringList(actions)},
        {"hints", jsonHints},
        {"expire_timeout", expire_timeout},
    };
    if (m_stalled) {
        call.insert("stalled", true);
        call.insert("id", qint64(id));
        record(QStringLiteral("Notify"), call);
        setDelayedReply(true);
        m_held.append(Held{message(), connection(), id});
        return 0;
    }
    m_open.insert(id, message().service());
    call.insert("id", qint64(id));
    record(QStringLiteral("Notify"), call);
    return id;
}

void NotificationsInterface::answerHeld()
{
    for (const Held &held : std::exchange(m_held, {})) {
        m_open.insert(held.id, held.message.service());
        held.connection.send(held.message.createReply(QVariant::fromValue(held.id)));
    }
}

void NotificationsInterface::CloseNotification(uint id)
{
    record(QStringLiteral("CloseNotification"), {{"id", qint64(id)}});
    // Reason 3: closed by a call to CloseNotification.
    if (m_open.contains(id))
        emitNotificationClosed(id, 3);
}

QStringList NotificationsInterface::GetCapabilities()
{
    record(QStringLiteral("GetCapabilities"), {});
    return m_capabilities;
}

QString NotificationsInterface::GetServerInformation(QString &vendor, QString &version, QString &spec_version)
{
    record(QStringLiteral("GetServerInformation"), {});
    vendor = QStringLiteral("Vumo tests");
    version = QStringLiteral("1.0");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("vumo-notificationserver");
}

void NotificationsInterface::emitActionInvoked(uint id, const QString &actionKey)
{
    emitRecorded(QStringLiteral("ActionInvoked"), {{"id", qint64(id)}, {"action_key", actionKey}});
    emit ActionInvoked(id, actionKey);
}

void NotificationsInterface::emitNotificationReplied(uint id, const QString &text)
{
    emitRecorded(QStringLiteral("NotificationReplied"), {{"id", qint64(id)}, {"text", text}});
    emit NotificationReplied(id, text);
}

void NotificationsInterface::emitNotificationClosed(uint id, uint reason)
{
    m_open.remove(id);
    emitRecorded(QStringLiteral("NotificationClosed"), {{"id", qint64(id)}, {"reason", qint64(reason)}});
    emit NotificationClosed(id, reason);
}

void NotificationsInterface::record(const QString &method, QJsonObject call)
{
    call.insert("event", "call");
    call.insert("method", method);
    call.insert("sender", message().service());
    call.insert("received_ms", QDateTime::currentMSecsSinceEpoch());
    std::printf("%s\n", QJsonDocument(call).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

void NotificationsInterface::emitRecorded(const QString &signal, QJsonObject call)
{
    call.insert("event", "signal");
    call.insert("signal", signal);
    std::printf("%s\n", QJsonDocument(call).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}
