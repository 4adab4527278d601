/*
 * Turns a FHIR Parameters resource into a typed request by matching its first meta tag against a
 * small table of names. fromFHIR() starts from an empty request and returns it unchanged at the
 * first test that fails, so parameters are copied only once the type is known.
 */
#include "VumoUILib/actionrequest.h"

#include "VumoUILib/buildconstants.h"

#include <QMap>

const QLoggingCategory &actionRequestLogging()
{
    static const QLoggingCategory category("ch.orlaxe.vumo.vumoui.actionRequest");
    return category;
}

namespace {

// NoRequest is left out on purpose: it is the result when no name matches.
const QMap<ActionRequest::Type, QString> &supportedTypes()
{
    static const QMap<ActionRequest::Type, QString> types{
        {ActionRequest::OpenBrowser, QStringLiteral("open-browser")},
        {ActionRequest::CloseBrowser, QStringLiteral("close-browser")},
    };
    return types;
}

} // namespace

QStringList ActionRequest::getParameter(const QString &name) const
{
    return m_parameters.values(name);
}

ActionRequest ActionRequest::fromFHIR(const domain::Parameters &parameters)
{
    qCDebug(actionRequestLogging) << "fromFHIR()";
    ActionRequest request;

    const QVector<domain::Coding> &tags = parameters.meta().tag();
    if (tags.isEmpty())
        return request;
    qCDebug(actionRequestLogging) << "fromFHIR() found tag";

    // A copy, because remove() below edits it in place. With the prefix P, the system
    // P#open-browser leaves open-browser and gives OpenBrowser.
    QString system = tags.first().system();
    qCDebug(actionRequestLogging) << "fromFHIR() system is:" << system;

    const QString prefix = VumoUILib::buildconstants::actionRequestPrefix();
    if (!system.startsWith(prefix, Qt::CaseSensitive))
        return request;

    // What is left once every "<prefix>#" is gone is the request name; a
    // system without "#" keeps its whole text and matches nothing.
    const QString requestName = system.remove(prefix + QLatin1Char('#'), Qt::CaseSensitive);
    qCDebug(actionRequestLogging) << "fromFHIR() request:" << requestName;

    Type type = NoRequest;
    for (auto it = supportedTypes().cbegin(); it != supportedTypes().cend(); ++it) {
        if (it.value() == requestName) {
            type = it.key();
            break;
        }
    }
    if (type == NoRequest)
        return request;

    request.m_type = type;
    // The multimap keeps repeated names, so a parameter given twice yields two values in
    // getParameter().
    for (const domain::Parameters::Parameter &parameter : parameters.parameter())
        request.m_parameters.insert(parameter.name(), parameter.valueString());
    return request;
}
