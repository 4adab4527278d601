#pragma once

#include "fhir/stu3/parameters.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ParametersFromJson
{
public:
    ParametersFromJson(domain::Parameters &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Parameters &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
