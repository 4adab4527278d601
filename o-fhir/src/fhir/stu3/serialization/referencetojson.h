#pragma once

#include "fhir/stu3/reference.h"

#include <QJsonObject>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(fhirStu3ReferenceToJsonLogging)

namespace fhir {
namespace stu3 {

class ReferenceToJson
{
public:
    explicit ReferenceToJson(const domain::Reference &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Reference &m_value;
};

} // namespace stu3
} // namespace fhir
