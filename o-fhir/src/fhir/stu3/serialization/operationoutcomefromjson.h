#pragma once

#include "fhir/stu3/operationoutcome.h"

#include <QJsonObject>

// Reads one issue of an outcome.
class IssueFromJson
{
public:
    IssueFromJson(domain::OperationOutcome::Issue &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::OperationOutcome::Issue &m_target;
    const QJsonObject &m_source;
};

namespace domain {

// Reads "issue" only; "resourceType" is neither required nor compared.
class OperationOutcomeFromJson
{
public:
    OperationOutcomeFromJson(OperationOutcome &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    OperationOutcome &m_target;
    const QJsonObject &m_source;
};

} // namespace domain
