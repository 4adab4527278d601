#pragma once

#include <QMetaType>

#include "fhir/stu3/codableconcept.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

namespace domain {

// The issues of a failed request. A plain value, not a resource: it has no
// type, id or meta and the dispatcher does not write it.
class OperationOutcome
{
public:
    // Severity and type are kept as the texts read or set, so a text outside
    // the tables survives a read and a write unchanged.
    class Issue
    {
    public:
        enum Severity : int {
            UnknownSeverity = 0,
            Fatal = 1,
            Error = 2,
            Warning = 3,
            Information = 4
        };

        enum Type : int {
            UnknownType = 0,
            Invalid = 1,
            Login = 2,
            Unknown = 3,
            NotFound = 4,
            Duplicate = 5,
            Informational = 6
        };

        Severity severity() const;
        const QString &severityString() const { return m_severity; }
        void setSeverity(Severity severity) { m_severity = severityString(severity); }
        void setSeverity(const QString &severity) { m_severity = severity; }
        static QString severityString(Severity severity);

        Type code() const;
        const QString &codeString() const { return m_code; }
        void setCode(Type code) { m_code = typeString(code); }
        void setCode(const QString &code) { m_code = code; }
        static QString typeString(Type type);

        const CodableConcept &details() const { return m_details; }
        void setDetails(CodableConcept details) { m_details = std::move(details); }
        const QString &diagnostics() const { return m_diagnostics; }
        void setDiagnostics(QString diagnostics) { m_diagnostics = std::move(diagnostics); }
        const QStringList &expression() const { return m_expression; }
        void setExpression(QStringList expression) { m_expression = std::move(expression); }

        static QMap<QString, Severity> initSeverityMap();
        static QMap<QString, Type> initTypeMap();
        static const QMap<QString, Severity> SeverityMap;
        static const QMap<QString, Type> TypeMap;

    private:
        QString m_severity;
        QString m_code;
        CodableConcept m_details;
        QString m_diagnostics;
        QStringList m_expression;
    };

    const QVector<Issue> &issues() const { return m_issues; }
    void setIssues(QVector<Issue> issues) { m_issues = std::move(issues); }

private:
    QVector<Issue> m_issues;
};

} // namespace domain

Q_DECLARE_METATYPE(domain::OperationOutcome)
