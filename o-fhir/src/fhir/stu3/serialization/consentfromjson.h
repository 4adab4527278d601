#pragma once

#include "fhir/stu3/consent.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ConsentFromJson
{
public:
    ConsentFromJson(domain::Consent &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Consent &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
