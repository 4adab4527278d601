#pragma once

#include <QDBusConnection>
#include "childprocess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace notificationserver {

// A private D-Bus session bus for one test process: its own dbus-daemon with
// a configuration of its own (only services a test adds start on it, nothing
// installed on the machine), ended with the object. Tests in parallel each
// get their own.
class TestSessionBus
{
public:
    TestSessionBus();
    ~TestSessionBus();
    TestSessionBus(const TestSessionBus &) = delete;
    TestSessionBus &operator=(const TestSessionBus &) = delete;

    // False when dbus-daemon could not be started; error() says why.
    bool isRunning() const;
    QString error() const;
    QString address() const;

    // A new connection under a name unique in this process; disconnected
    // when the bus ends.
    QDBusConnection connect(const QString &name);
    // Makes tools/notificationserver a service the bus starts at the first
    // call to org.freedesktop.Notifications, as a desktop's D-Bus-activated
    // notification daemon is. The server it starts appends its record to
    // recordPath (recordedCalls) and ends with the bus. False when the bus did
    // not take the service; error() says why.
    bool addActivatableNotificationServer(const QStringList &capabilities, const QString &recordPath);
    // Makes the bus this process's session bus (DBUS_SESSION_BUS_ADDRESS),
    // for code that uses QDBusConnection::sessionBus() and for children.
    // Call it before the first use of the session bus.
    void exportAsSessionBus();

private:
    QTemporaryDir m_dir;
    ChildProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connections;
    QByteArray m_previousSessionAddress;
    bool m_exported = false;
    bool m_hadSessionAddress = false;
};

} // namespace notificationserver
