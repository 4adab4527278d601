#pragma once

#include "fhir/stu3/attachment.h"

#include <QJsonObject>

namespace domain {

// Sets each member whose key the object has, whatever its JSON type; "data"
// and "hash" keep their text as bytes, undecoded.
class AttachmentFromJson
{
public:
    AttachmentFromJson(Attachment &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    Attachment &m_target;
    const QJsonObject &m_source;
};

} // namespace domain
