#pragma once

#include "fhir/stu3/identifier.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class IdentifierFromJson
{
public:
    IdentifierFromJson(domain::Identifier &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Identifier &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
