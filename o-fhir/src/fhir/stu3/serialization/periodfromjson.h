#pragma once

#include "fhir/stu3/period.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class PeriodFromJson
{
public:
    PeriodFromJson(domain::Period &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Period &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
