#pragma once

#include "fhir/stu3/attachment.h"
#include "fhir/stu3/serialization/fhirserializer.h"

#include <QJsonObject>

namespace domain {

class AttachmentToJson
{
public:
    explicit AttachmentToJson(const Attachment &value) : m_value(value) {}
    // The summary does not change the output.
    QJsonObject toJson(fhir::stu3::FhirSerializer::Summary summary) const;

private:
    const Attachment &m_value;
};

} // namespace domain
