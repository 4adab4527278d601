#pragma once

#include "structure/content/message.h"

#include <QJsonObject>

namespace structure {
namespace jsonobject {

// The one JSON object form of a message.
class Message
{
public:
    static QJsonObject create(const content::Message &message);
    // False when "id", "title" or "text" is missing or not a string; fields
    // read before that stay set in the target. Other defects leave the field
    // concerned unchanged.
    static bool parseAndFind(const QJsonObject &object, content::Message &message);
};

} // namespace jsonobject
} // namespace structure
