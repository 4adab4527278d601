#pragma once

#include "structure/content/message.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(MessageServiceLogging)

// The messages for the user that other plug-ins publish, held until a
// client reports them consumed.
class MessageService : public QObject
{
    Q_OBJECT

public:
    // Replaces a stored message of the same id; announces every call.
    void addMessage(structure::content::Message message);
    bool hasMessages() const { return !m_messages.isEmpty(); }
    void applyMessageConsumption(const structure::content::MessageConsumption &consumption);
    // Every stored message, as a message-update array; they stay stored.
    QJsonDocument createMessageUpdate() const;

signals:
    void messagesAvailable();

private:
    QMap<QString, structure::content::Message> m_messages;
};
