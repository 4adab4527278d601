#include "notificationserverprocess.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

namespace notificationserver {

namespace {

const int startTimeoutMs = 10000;
const int controlTimeoutMs = 5000;

int connectionCounter = 0;

} // namespace

NotificationServerProcess::NotificationServerProcess(const QString &busAddress, const QStringList &capabilities,
                                                     QObject *parent)
    : QObject(parent)
    , m_busAddress(busAddress)
    , m_capabilities(capabilities)
    , m_connectionName(QStringLiteral("notificationserver-control-%1").arg(++connectionCounter))
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &NotificationServerProcess::readRecords);
}

NotificationServerProcess::~NotificationServerProcess()
{
    stop();
}

bool NotificationServerProcess::start()
{
    m_records.clear();
    m_uniqueName.clear();
    m_process.start(QStringLiteral(VUMO_NOTIFICATIONSERVER_EXECUTABLE),
                    {QStringLiteral("--address"), m_busAddress, QStringLiteral("--capabilities"),
                     m_capabilities.join(',')});
    if (!m_process.waitForStarted(startTimeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (m_uniqueName.isEmpty()) {
        if (m_process.state() == QProcess::NotRunning || clock.elapsed() > startTimeoutMs) {
            m_error = QStringLiteral("the server did not announce itself");
            return false;
        }
        m_process.waitForReadyRead(100);
        readRecords();
    }
    return true;
}

void NotificationServerProcess::stop()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

QString NotificationServerProcess::error() const
{
    return m_error;
}

QString NotificationServerProcess::uniqueName() const
{
    return m_uniqueName;
}

QList<QJsonObject> NotificationServerProcess::records() const
{
    return m_records;
}

QList<QJsonObject> NotificationServerProcess::calls(const QString &method) const
{
    QList<QJsonObject> result;
    for (const QJsonObject &record : m_records) {
        if (record.value("event") == "call" && record.value("method") == method)
            result.append(record);
    }
    return result;
}

bool NotificationServerProcess::waitForCalls(const QString &method, int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (calls(method).size() < count) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        QSignalSpy spy(this, &NotificationServerProcess::recorded);
        spy.wait(int(left));
    }
    return true;
}

bool NotificationServerProcess::emitActionInvoked(uint id, const QString &actionKey)
{
    return control(QStringLiteral("EmitActionInvoked"), {id, actionKey});
}

bool NotificationServerProcess::emitNotificationReplied(uint id, const QString &text)
{
    return control(QStringLiteral("EmitNotificationReplied"), {id, text});
}

bool NotificationServerProcess::emitNotificationClosed(uint id, uint reason)
{
    return control(QStringLiteral("EmitNotificationClosed"), {id, reason});
}

bool NotificationServerProcess::setCapabilities(const QStringList &capabilities)
{
    return control(QStringLiteral("SetCapabilities"), {capabilities});
}

bool NotificationServerProcess::setStalled(bool stalled)
{
    return control(QStringLiteral("SetStalled"), {stalled});
}

bool NotificationServerProcess::answerHeld()
{
    return control(QStringLiteral("AnswerHeld"), {});
}

void NotificationServerProcess::readRecords()
{
    while (m_process.canReadLine()) {
        const QJsonObject record = QJsonDocument::fromJson(m_process.readLine()).object();
        if (record.value("event") == "ready") {
            m_uniqueName = record.value("name").toString();
            continue;
        }
        m_records.append(record);
        emit recorded(record);
    }
}

bool NotificationServerProcess::control(const QString &method, const QVariantList &arguments)
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, m_connectionName);
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_uniqueName, QStringLiteral("/ch/orlaxe/vumo/test/NotificationServer"),
        QStringLiteral("ch.orlaxe.vumo.test.NotificationServer"), method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, controlTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        m_error = reply.errorMessage();
        return false;
    }
    return true;
}

QList<QJsonObject> recordedCalls(const QString &recordPath, const QString &method)
{
    QList<QJsonObject> result;
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    while (!file.atEnd()) {
        const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
        if (record.value("event") == "call" && record.value("method") == method)
            result.append(record);
    }
    return result;
}

} // namespace notificationserver
