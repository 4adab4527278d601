#pragma once

#include "structure/content/message.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QVector>

Q_DECLARE_LOGGING_CATEGORY(AddMessageLogging)

namespace structure {
namespace chunk {

// The chunk by which another plug-in hands messages to the context plug-in.
// As a reader: parse(), then fill() when parse() succeeded.
class AddMessage
{
public:
    static QJsonValue create(const content::Message &message);

    // True for an add-messages exchange whose "messages" is an array, which is
    // then kept; a failed parse leaves what an earlier one kept.
    bool parse(const QJsonValue &chunk);
    // Appends every kept message object that reads as a message.
    void fill(QVector<content::Message> &messages) const;

private:
    QJsonArray m_messages;
};

} // namespace chunk
} // namespace structure
