#include "scriptedroutes.h"

#include <QJsonDocument>

namespace testsupport {

ScriptedAnswer ScriptedAnswer::json(const QByteArray &body, int status)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers = {qMakePair(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8"))};
    answer.body = body;
    return answer;
}

bool ScriptedRoutes::script(const QString &method, const QString &path, const ScriptedAnswer &answer) const
{
    QJsonObject headers;
    for (const auto &header : answer.headers)
        headers.insert(header.first, header.second);
    const QJsonObject definition{{QStringLiteral("method"), method},
                                 {QStringLiteral("path"), path},
                                 {QStringLiteral("status"), answer.status},
                                 {QStringLiteral("headers"), headers},
                                 {QStringLiteral("body"), QString::fromUtf8(answer.body)},
                                 {QStringLiteral("delay"), answer.delayMs}};
    return m_service.request(QStringLiteral("POST"), QStringLiteral("/test/script"),
                             QJsonDocument(definition).toJson(QJsonDocument::Compact))
               .status
           == 200;
}

QJsonArray ScriptedRoutes::requests() const
{
    return QJsonDocument::fromJson(m_service.request(QStringLiteral("GET"), QStringLiteral("/test/requests")).body).array();
}

QList<QJsonObject> ScriptedRoutes::requests(const QString &method, const QString &path) const
{
    QList<QJsonObject> found;
    for (const QJsonValue &value : requests()) {
        const QJsonObject request = value.toObject();
        if (request.value(QStringLiteral("method")).toString() == method
            && request.value(QStringLiteral("path")).toString() == path)
            found.append(request);
    }
    return found;
}

bool ScriptedRoutes::clear() const
{
    return m_service.request(QStringLiteral("DELETE"), QStringLiteral("/test/script")).status == 200;
}

QStringList credentialEvents(const ServiceProcess &service)
{
    QStringList seen;
    for (const QJsonValue &chunk : QJsonDocument::fromJson(service.request("GET", "/test/chunks").body).array()) {
        const QJsonObject data = chunk.toObject().value("data").toObject();
        const QString event = data.value("event").toString();
        if (event.startsWith("credential"))
            seen << (event + ' ' + data.value("data").toObject().value("service").toString()).trimmed();
    }
    return seen;
}

} // namespace testsupport
