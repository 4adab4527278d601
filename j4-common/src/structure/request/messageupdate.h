#pragma once

#include "structure/content/message.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace structure {
namespace request {

// Body of a message update: a JSON array of message objects. Also the reader
// of such a body: parse(), then fill() when parse() succeeded.
class MessageUpdate
{
public:
    static QJsonDocument create(const content::MessageUpdate &update);

    // True when the document holds an array, which is then kept.
    bool parse(const QJsonDocument &document);
    // Appends every element that reads as a message; others are dropped.
    bool fill(content::MessageUpdate &update) const;

private:
    QJsonArray m_array;
};

} // namespace request
} // namespace structure
