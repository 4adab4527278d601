#pragma once

#include "fhir/stu3/meta.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class MetaToJson
{
public:
    explicit MetaToJson(const domain::Meta &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Meta &m_value;
};

} // namespace stu3
} // namespace fhir
