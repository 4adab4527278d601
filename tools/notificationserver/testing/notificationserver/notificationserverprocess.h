#pragma once

#include <QDBusConnection>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include "childprocess.h"

#include <QStringList>

namespace notificationserver {

// tools/notificationserver started on a bus for a test: its record of calls
// and signals read back, and its control interface called. See the
// program's main file for the record's fields.
class NotificationServerProcess : public QObject
{
    Q_OBJECT

public:
    NotificationServerProcess(const QString &busAddress, const QStringList &capabilities,
                              QObject *parent = nullptr);
    ~NotificationServerProcess() override;

    // Starts the server and waits until it owns org.freedesktop.Notifications.
    bool start();
    void stop();
    QString error() const;
    // The server's unique name on the bus.
    QString uniqueName() const;

    // Everything recorded so far, in order; or only the calls of one method.
    QList<QJsonObject> records() const;
    QList<QJsonObject> calls(const QString &method) const;
    // Waits until at least `count` calls of the method were recorded.
    bool waitForCalls(const QString &method, int count = 1, int timeoutMs = 10000);

    // Control interface; false when the call failed.
    bool emitActionInvoked(uint id, const QString &actionKey);
    bool emitNotificationReplied(uint id, const QString &text);
    bool emitNotificationClosed(uint id, uint reason);
    bool setCapabilities(const QStringList &capabilities);
    bool setStalled(bool stalled);
    bool answerHeld();

signals:
    void recorded(const QJsonObject &record);

private:
    void readRecords();
    bool control(const QString &method, const QVariantList &arguments);

    QString m_busAddress;
    QStringList m_capabilities;
    QString m_connectionName;
    ChildProcess m_process;
    QString m_uniqueName;
    QString m_error;
    QList<QJsonObject> m_records;
};

// The calls of one method in the record a server appended to a file
// (--record), in order; none while the file is missing.
QList<QJsonObject> recordedCalls(const QString &recordPath, const QString &method);

} // namespace notificationserver
