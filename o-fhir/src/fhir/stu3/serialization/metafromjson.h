#pragma once

#include "fhir/stu3/meta.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

// Replaces every field of the target, whatever the source holds.
class MetaFromJson
{
public:
    MetaFromJson(domain::Meta &target, QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Meta &m_target;
    QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
