/*
 * Puts the application on a D-Bus connection and passes links that arrive there on as received
 * signals. Nothing is served until registerOn succeeds, and the destructor gives up the name and
 * the object on the connection kept from that call.
 */
#include "applicationservice.h"

#include "logging.h"

#include <QDBusConnectionInterface>

QString ApplicationService::serviceName()
{
    return QStringLiteral("ch.orlaxe.vumo");
}

QString ApplicationService::objectPath()
{
    return QStringLiteral("/ch/orlaxe/vumo");
}

ApplicationService::ApplicationService(QObject *parent)
    : QObject(parent)
    , m_connection(QString())
{
}

ApplicationService::~ApplicationService()
{
    if (m_connection.isConnected()) {
        // The name goes first, the reverse of registerOn, so that it never stands without its
        // object.
        m_connection.unregisterService(serviceName());
        m_connection.unregisterObject(objectPath());
    }
}

bool ApplicationService::registerOn(const QDBusConnection &connection)
{
    if (!connection.isConnected()) {
        qCInfo(mainLogging) << "No session bus: links arrive only from later starts.";
        return false;
    }
    m_connection = connection;
    // ExportAllSlots exports the slots but not the signals, so received stays inside the process.
    if (!m_connection.registerObject(objectPath(), this, QDBusConnection::ExportAllSlots)) {
        qCWarning(mainLogging) << "Cannot serve" << objectPath() << "on the session bus.";
        return false;
    }
    if (!m_connection.registerService(serviceName())) {
        qCWarning(mainLogging) << "Cannot own the name" << serviceName() << "on the session bus:"
                               << m_connection.lastError().message();
        // A failed start leaves no object behind on the connection.
        m_connection.unregisterObject(objectPath());
        return false;
    }
    return true;
}

void ApplicationService::Activate(const QVariantMap &)
{
    // The application lives in the tray; a start without a link changes nothing.
    qCInfo(mainLogging) << "Activated over the session bus";
}

void ApplicationService::Open(const QStringList &uris, const QVariantMap &)
{
    // Two links give two signals, in list order; an empty list gives none.
    for (const QString &uri : uris)
        emit received(uri);
}

void ApplicationService::ActivateAction(const QString &actionName, const QVariantList &, const QVariantMap &)
{
    qCInfo(mainLogging) << "Unknown action" << actionName << "over the session bus; ignored.";
}
