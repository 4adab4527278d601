#pragma once

// A request for the user interface that a program sharing the patient context
// placed in the context's "actionRequests": a FHIR Parameters resource whose
// first meta tag names the request.

#include <fhir/stu3/parameters.h>

#include <QLoggingCategory>
#include <QMetaType>
#include <QMultiMap>
#include <QString>
#include <QStringList>
#include <QVector>

const QLoggingCategory &actionRequestLogging();

class ActionRequest
{
public:
    enum Type : qint32 {
        NoRequest = 0,
        OpenBrowser = 1,
        CloseBrowser = 2
    };

    ActionRequest() = default;

    Type type() const { return m_type; }
    // Every value stored under the name, the most recently inserted first.
    QStringList getParameter(const QString &name) const;

    // Never fails: a resource that is no supported request gives NoRequest
    // without parameters.
    static ActionRequest fromFHIR(const domain::Parameters &parameters);

private:
    Type m_type = NoRequest;
    QMultiMap<QString, QString> m_parameters;
};

Q_DECLARE_METATYPE(ActionRequest)
