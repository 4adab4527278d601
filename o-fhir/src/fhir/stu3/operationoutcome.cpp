#include "fhir/stu3/operationoutcome.h"

namespace domain {

QMap<QString, OperationOutcome::Issue::Severity> OperationOutcome::Issue::initSeverityMap()
{
    static const QMap<QString, Severity> map = {
        {QStringLiteral("fatal"), Fatal},
        {QStringLiteral("error"), Error},
        {QStringLiteral("warning"), Warning},
        {QStringLiteral("information"), Information},
    };
    return map;
}

QMap<QString, OperationOutcome::Issue::Type> OperationOutcome::Issue::initTypeMap()
{
    static const QMap<QString, Type> map = {
        {QStringLiteral("invalid"), Invalid},
        {QStringLiteral("login"), Login},
        {QStringLiteral("unknown"), Unknown},
        {QStringLiteral("not-found"), NotFound},
        {QStringLiteral("duplicate"), Duplicate},
        {QStringLiteral("informational"), Informational},
    };
    return map;
}

const QMap<QString, OperationOutcome::Issue::Severity> OperationOutcome::Issue::SeverityMap = OperationOutcome::Issue::initSeverityMap();
const QMap<QString, OperationOutcome::Issue::Type> OperationOutcome::Issue::TypeMap = OperationOutcome::Issue::initTypeMap();

OperationOutcome::Issue::Severity OperationOutcome::Issue::severity() const
{
    return SeverityMap.value(m_severity, UnknownSeverity);
}

QString OperationOutcome::Issue::severityString(Severity severity)
{
    switch (severity) {
    case Fatal: return QStringLiteral("fatal");
    case Error: return QStringLiteral("error");
    case Warning: return QStringLiteral("warning");
    case Information: return QStringLiteral("information");
    default: break;
    }
    return QStringLiteral("unknownseverity");
}

OperationOutcome::Issue::Type OperationOutcome::Issue::code() const
{
    return TypeMap.value(m_code, UnknownType);
}

QString OperationOutcome::Issue::typeString(Type type)
{
    switch (type) {
    case Invalid: return QStringLiteral("invalid");
    case Login: return QStringLiteral("login");
    case Unknown: return QStringLiteral("unknown");
    case NotFound: return QStringLiteral("not-found");
    case Duplicate: return QStringLiteral("duplicate");
    case Informational: return QStringLiteral("informational");
    default: break;
    }
    return QStringLiteral("unknowntype");
}

} // namespace domain
