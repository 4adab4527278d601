#pragma once

#include <testsupport/serviceprocess.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace testsupport {

// One answer of a scripted route of the test plug-in. Headers go out exactly
// as listed: without a "Content-Type" entry the answer has none.
struct ScriptedAnswer
{
    int status = 200;
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    int delayMs = 0;

    // 200 (or the status) with "application/json; charset=utf-8" and the body.
    static ScriptedAnswer json(const QByteArray &body, int status = 200);
};

// The test plug-in's scripted routes in a running service: answers per
// method and path, and the requests they received.
class ScriptedRoutes
{
public:
    explicit ScriptedRoutes(const ServiceProcess &service) : m_service(service) {}

    bool script(const QString &method, const QString &path, const ScriptedAnswer &answer) const;
    // Every request a scripted route received, in arrival order: objects with
    // "method", "path", "query", "headers" (lower-case names) and "body".
    QJsonArray requests() const;
    // The recorded requests for one method and path.
    QList<QJsonObject> requests(const QString &method, const QString &path) const;
    // Forgets every script and recorded request.
    bool clear() const;

private:
    const ServiceProcess &m_service;
};

// The credential events that the test plug-in saw on the chunk bus, each as
// "<event> <service>".
QStringList credentialEvents(const ServiceProcess &service);

} // namespace testsupport
