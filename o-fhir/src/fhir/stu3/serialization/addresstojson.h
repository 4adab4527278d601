#pragma once

#include "fhir/stu3/address.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class AddressToJson
{
public:
    explicit AddressToJson(const domain::Address &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Address &m_value;
};

} // namespace stu3
} // namespace fhir
