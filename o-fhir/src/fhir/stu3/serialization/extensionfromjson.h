#pragma once

#include "fhir/stu3/extension.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ExtensionFromJson
{
public:
    ExtensionFromJson(domain::Extension &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Extension &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
