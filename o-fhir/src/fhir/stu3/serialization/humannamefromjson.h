#pragma once

#include "fhir/stu3/humanname.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class HumanNameFromJson
{
public:
    HumanNameFromJson(domain::HumanName &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::HumanName &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
