#pragma once

#include "fhir/stu3/operationoutcome.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

// Writes "issue" only.
class OperationOutcomeToJson
{
public:
    class IssueToJson
    {
    public:
        explicit IssueToJson(const domain::OperationOutcome::Issue &value) : m_value(value) {}
        QJsonObject toJson() const;

    private:
        const domain::OperationOutcome::Issue &m_value;
    };

    explicit OperationOutcomeToJson(const domain::OperationOutcome &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::OperationOutcome &m_value;
};

} // namespace stu3
} // namespace fhir
