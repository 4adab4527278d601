/*
 * Turns the event loop for the request tests, renders recorded events as text and brings up the
 * daemon they talk to. A test sends a request, waitUntil() runs the loop until the recorder's
 * pointer to it clears, and lines() then gives what was reported. SetUp() has to come before the
 * first request, because it names the settings store, points OX_SYSTEM_ROOT at the daemon's root
 * and starts the service whose port base() reads.
 */
#include "requesttest.h"

#include <QJsonDocument>
#include <QSettings>

namespace requesttest {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        // processEvents() alone can leave objects marked by deleteLater() alive; without this line
        // a wait for a request to delete itself could run into its time-out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

QStringList Recorder::lines() const
{
    QStringList lines;
    for (const Event &event : m_events) {
        const QJsonValue json = event.value.value<QJsonValue>();
        if (json.isObject())
            lines << event.kind + ' ' + QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
        else if (json.isArray())
            lines << event.kind + ' ' + QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
        else if (event.value.isValid())
            lines << event.kind + ' ' + event.value.toString();
        else
            lines << event.kind;
    }
    return lines;
}

ServiceTest::ServiceTest(int plugins, const QByteArray &protocol) : service(plugins), m_protocol(protocol)
{
    service.setSettings(QByteArray(), protocol);
}

void ServiceTest::SetUp()
{
    // Settings need an identity to be stored under.
    QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
    QCoreApplication::setApplicationName(QStringLiteral("Vumo"));
    env.setEnv("OX_SYSTEM_ROOT", service.path(QStringLiteral("root")).toLocal8Bit());
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
}

QString ServiceTest::base(const QString &host) const
{
    return QStringLiteral("%1://%2:%3").arg(QString::fromLatin1(m_protocol), host).arg(service.port());
}

void ServiceTest::setUserSetting(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.setValue(key, value);
}

} // namespace requesttest
