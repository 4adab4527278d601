// vumo-notificationserver: a notification server of our own for tests.
//
// It owns org.freedesktop.Notifications on a bus (normally a private session
// bus the test started) and stands in for the desktop's notification daemon:
//
//   vumo-notificationserver [--address <bus address>] [--capabilities <list>]
//                           [--record <file>]
//
//   --address       the bus to serve; default: the session bus
//                   (DBUS_SESSION_BUS_ADDRESS)
//   --capabilities  comma-separated answer to GetCapabilities, e.g.
//                   "actions,body,body-markup,persistence,inline-reply";
//                   an empty value answers an empty list; default
//                   "actions,body"
//   --record        appends the record below to the file instead of writing
//                   it to standard output (for a server the bus starts, whose
//                   output no test reads)
//
// Standard output carries one JSON object per line:
//   {"event":"ready","name":":1.4"}                 the name is owned; first line
//   {"event":"call","method":"Notify","sender":":1.7","received_ms":...,
//    "id":1,"app_name":...,"replaces_id":0,"app_icon":"","summary":...,
//    "body":...,"actions":[key,label,...],"hints":{...},"expire_timeout":-1}
//   {"event":"call","method":"CloseNotification"|"GetCapabilities"|
//    "GetServerInformation",...}
//   {"event":"signal","signal":"ActionInvoked","id":1,"action_key":...}
//   {"event":"signal","signal":"NotificationReplied"|"NotificationClosed",...}
// Notify replaces a notification when replaces_id names an open one and
// otherwise numbers notifications 1, 2, 3, ... CloseNotification of an open
// id emits NotificationClosed with reason 3. No signal is emitted otherwise
// unless the control interface asks for it.
//
// Control interface "ch.orlaxe.vumo.test.NotificationServer" at
// "/ch/orlaxe/vumo/test/NotificationServer" on the same connection:
//   EmitActionInvoked(u id, s key)        ActionInvoked(id, key)
//   EmitNotificationReplied(u id, s text) NotificationReplied(id, text)
//   EmitNotificationClosed(u id, u reason)
//   SetCapabilities(as capabilities)      the next GetCapabilities answer
//   SetStalled(b stalled)                 while true, Notify calls are recorded
//                                         (with "stalled":true) and not answered
//   AnswerHeld()                          answers the held Notify calls
// Signals are broadcast, as a real server does, so every client on the bus
// sees them. From a shell, for example (one line):
//   gdbus call --session --dest org.freedesktop.Notifications
//     --object-path /ch/orlaxe/vumo/test/NotificationServer
//     --method ch.orlaxe.vumo.test.NotificationServer.EmitActionInvoked 1 default
//
// In C++ tests, tools/notificationserver/testing gives TestSessionBus (a
// private dbus-daemon per test process) and NotificationServerProcess (this
// program started on it, its record read back and the control calls).
//
// The server exits with 1 when it cannot reach the bus or own the name; it
// runs until it is killed or its bus ends (a server the bus started is no
// child of the test, so nothing else would end it).
#include "notificationsinterface.h"
#include "servercontrol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

const char *const notificationsService = "org.freedesktop.Notifications";
const char *const notificationsPath = "/org/freedesktop/Notifications";
const char *const controlInterface = "ch.orlaxe.vumo.test.NotificationServer";
const char *const controlPath = "/ch/orlaxe/vumo/test/NotificationServer";

int fail(const QString &text)
{
    std::fprintf(stderr, "vumo-notificationserver: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vumo-notificationserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Test server for org.freedesktop.Notifications"));
    parser.addHelpOption();
    const QCommandLineOption addressOption(QStringLiteral("address"), QStringLiteral("Bus address to serve."),
                                           QStringLiteral("address"));
    const QCommandLineOption capabilitiesOption(QStringLiteral("capabilities"),
                                                QStringLiteral("Comma-separated capabilities."),
                                                QStringLiteral("list"), QStringLiteral("actions,body"));
    const QCommandLineOption recordOption(QStringLiteral("record"),
                                          QStringLiteral("Append the record to this file, not to standard output."),
                                          QStringLiteral("file"));
    parser.addOption(addressOption);
    parser.addOption(capabilitiesOption);
    parser.addOption(recordOption);
    parser.process(app);
    if (parser.isSet(recordOption)
        && !std::freopen(QFile::encodeName(parser.value(recordOption)).constData(), "a", stdout))
        return fail(QStringLiteral("cannot write %1").arg(parser.value(recordOption)));

    QDBusConnection bus = parser.isSet(addressOption)
        ? QDBusConnection::connectToBus(parser.value(addressOption), QStringLiteral("notificationserver"))
        : QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(QStringLiteral("cannot connect to the bus: %1").arg(bus.lastError().message()));
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), &app, SLOT(quit()));

    NotificationsInterface notifications(parser.value(capabilitiesOption).split(',', Qt::SkipEmptyParts));
    ServerControl control(&notifications);
    const auto exports = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals;
    if (!bus.registerObject(notificationsPath, notificationsService, &notifications, exports)
        || !bus.registerObject(controlPath, controlInterface, &control, QDBusConnection::ExportAllSlots))
        return fail(QStringLiteral("cannot register the objects"));
    // Not queued: a second server on the same bus fails instead of waiting.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned = bus.interface()->registerService(
        notificationsService, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered)
        return fail(QStringLiteral("cannot own %1").arg(notificationsService));

    const QJsonObject ready{{"event", "ready"}, {"name", bus.baseService()}};
    std::printf("%s\n", QJsonDocument(ready).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return app.exec();
}
