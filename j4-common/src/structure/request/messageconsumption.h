#pragma once

#include "structure/content/message.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace structure {
namespace request {

// Body of a message consumption: a JSON array of message id strings. Also the
// reader of such a body: parse(), then fill() when parse() succeeded.
class MessageConsumption
{
public:
    static QJsonDocument create(const content::MessageConsumption &consumption);

    // True when the document holds an array, which is then kept.
    bool parse(const QJsonDocument &document);
    // Appends every element that is a string; others are dropped.
    bool fill(content::MessageConsumption &consumption) const;

private:
    QJsonArray m_array;
};

} // namespace request
} // namespace structure
