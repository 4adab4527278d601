#include "contextcreatecontroller.h"

#include "constants.h"
#include "contextservice.h"

#include <QJsonDocument>
#include <QJsonObject>

Q_LOGGING_CATEGORY(contextCreateControllerLogging, "ch.orlaxe.vumo-service.context.controller.create")

void ContextCreateController::onNewRequest()
{
    qCDebug(contextCreateControllerLogging) << "Creating a new context.";
    QByteArray body = m_request->body();
    if (m_request->header(QStringLiteral("Content-Type")).contains(QLatin1String("charset=ISO-8859-1")))
        body = QString::fromLatin1(body).toUtf8();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(contextCreateControllerLogging) << "Error when parsing.";
        qCDebug(contextCreateControllerLogging) << error.errorString();
        answer(400, error.errorString().toLocal8Bit(), QStringLiteral("text/plain"));
        return;
    }

    const QString id = m_contextService.createContext();
    if (id.isEmpty()) {
        answer(503, "Too many contexts.", QStringLiteral("text/plain"));
        return;
    }
    QJsonObject context = document.object();
    context.insert(constants::structure::context::idKeyName(), id);
    m_contextService.setContext(id, context);

    if (m_request->header(QStringLiteral("Accept")).contains(QLatin1String("text/plain")))
        answer(200, id.toLocal8Bit(), QStringLiteral("text/plain"));
    else
        // As stored: with the card in the reader, when there is one.
        answer(200, QJsonDocument(m_contextService.getContext(id).toObject()).toJson(),
               QStringLiteral("application/json"));
}
