#pragma once

#include "fhir/stu3/address.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class AddressFromJson
{
public:
    AddressFromJson(domain::Address &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Address &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
