#pragma once

#include "fhir/stu3/consent.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ConsentToJson
{
public:
    explicit ConsentToJson(const domain::Consent &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Consent &m_value;
};

} // namespace stu3
} // namespace fhir
