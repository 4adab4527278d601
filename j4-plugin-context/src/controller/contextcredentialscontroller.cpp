#include "contextcredentialscontroller.h"

#include "chunkservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

Q_LOGGING_CATEGORY(contextCredentialsControllerLogging, "ch.orlaxe.vumo-service.context.credentials.controller")

namespace {

const QString sourceValue = QStringLiteral("j4-plugin-context");
const QString versionValue = QStringLiteral("1.0.0");

QJsonObject eventChunk(const QJsonObject &data)
{
    return QJsonObject{{QStringLiteral("source"), sourceValue},
                       {QStringLiteral("version"), versionValue},
                       {QStringLiteral("data"), data}};
}

// The chunk as it may appear in a log: secret members masked.
QString loggable(QJsonObject chunk)
{
    static const QStringList secrets{QStringLiteral("key"), QStringLiteral("keyPass"), QStringLiteral("token"),
                                     QStringLiteral("cert"), QStringLiteral("caCerts"),
                                     QStringLiteral("password")};
    QJsonObject data = chunk.value(QStringLiteral("data")).toObject();
    QJsonObject credential = data.value(QStringLiteral("data")).toObject();
    for (const QString &secret : secrets) {
        if (credential.contains(secret))
            credential.insert(secret, QStringLiteral("***"));
    }
    data.insert(QStringLiteral("data"), credential);
    chunk.insert(QStringLiteral("data"), data);
    return QString::fromUtf8(QJsonDocument(chunk).toJson(QJsonDocument::Compact));
}

} // namespace

void ContextCredentialsController::onNewRequest()
{
    if (m_id.isEmpty())
        throw std::runtime_error("Context id required.");
    if (m_method != http::server::Request::HTTP_POST)
        return;
    qCDebug(contextCredentialsControllerLogging).noquote() << "Publish credential for context" << m_id << ".";

    const QJsonArray credentials = QJsonDocument::fromJson(m_request->body()).array();

    // A request is taken whole or refused whole: no credential is published
    // when one of them is incomplete.
    for (const QJsonValue &element : credentials) {
        const QJsonObject credential = element.toObject();
        const QString service = credential.value(QStringLiteral("service")).toString();
        const QString id = credential.value(QStringLiteral("id")).toString();
        const QString keystoreRef = credential.value(QStringLiteral("keystore_ref")).toString();
        const bool complete = keystoreRef.isEmpty() ? !service.isEmpty() : !service.isEmpty() && !id.isEmpty();
        if (!complete) {
            const char *message = keystoreRef.isEmpty() ? "Incomplete credentials. Do not publish."
                                                        : "Incomplete keystore credentials. Do not publish.";
            qCDebug(contextCredentialsControllerLogging) << message;
            answer(400, message, QStringLiteral("text/plain"));
            return;
        }
    }

    if (m_chunkService) {
        qCDebug(contextCredentialsControllerLogging) << "Sending chunk.";
        m_chunkService->notifyUpdated(eventChunk(QJsonObject{{QStringLiteral("event"), QStringLiteral("credentialreset-published")},
                                                            {QStringLiteral("id"), m_id}}));
    }
    for (const QJsonValue &element : credentials) {
        const QJsonObject credential = element.toObject();
        qCDebug(contextCredentialsControllerLogging).noquote().nospace()
            << "Publish credential for context " << m_id
            << ": Service: " << credential.value(QStringLiteral("service")).toString();
        if (!m_chunkService)
            continue;
        const QJsonObject chunk = eventChunk(QJsonObject{{QStringLiteral("event"), QStringLiteral("credential-published")},
                                                        {QStringLiteral("id"), m_id},
                                                        {QStringLiteral("data"), credential}});
        qCDebug(contextCredentialsControllerLogging).noquote() << "Credential chunk to be sent: " << loggable(chunk);
        m_chunkService->notifyUpdated(chunk);
    }
    answer(200, QByteArray(), QStringLiteral("application/json"));
}
