#pragma once

#include "fhir/stu3/coding.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class CodingFromJson
{
public:
    CodingFromJson(domain::Coding &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Coding &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
