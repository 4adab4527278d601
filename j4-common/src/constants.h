#pragma once

// Shared vocabulary of the library and the service plug-ins: JSON keys, fixed
// values, plug-in names, settings groups and date-time formats. Each constant
// is one function whose value lives in a function-local static, so a call
// only copies the shared string data.

#include <QString>
#include <QStringList>

#define J4_CONSTANT(function, text)                                  \
    inline QString function()                                        \
    {                                                                \
        static const QString value = QStringLiteral(text);           \
        return value;                                                \
    }

namespace constants {

namespace structure {

namespace chunk {
J4_CONSTANT(bodyKeyName, "body")
J4_CONSTANT(dataName, "data")
J4_CONSTANT(eventName, "event")
J4_CONSTANT(exchangeKeyName, "exchange")
J4_CONSTANT(sourceName, "source")

namespace addmatchingitems {
J4_CONSTANT(exchangeValue, "vumo-context-add-matching-items")
J4_CONSTANT(matchingItemsKeyName, "matchingItems")
J4_CONSTANT(filterKeyName, "filter")
} // namespace addmatchingitems

namespace addmessage {
J4_CONSTANT(exchangeValue, "vumo-context-add-messages")
J4_CONSTANT(messagesKeyName, "messages")
} // namespace addmessage

namespace getfile {
J4_CONSTANT(exchangeValue, "vumo-context-rpc-get-files")
J4_CONSTANT(propertiesKeyName, "properties")
J4_CONSTANT(correlationIdKeyName, "correlation-id")
J4_CONSTANT(replyToKeyName, "reply-to")
J4_CONSTANT(contextIdKeyName, "context")
J4_CONSTANT(referenceKeyName, "reference")
} // namespace getfile

namespace newcontext {
J4_CONSTANT(eventValue, "new-context")
} // namespace newcontext

namespace contextchanged {
J4_CONSTANT(eventValue, "context-changed")
J4_CONSTANT(versionValue, "1.1.2")
J4_CONSTANT(contextKeyName, "context")
J4_CONSTANT(versionKeyName, "version")
J4_CONSTANT(contextIdKeyName, "id")
J4_CONSTANT(updateChunkDataKeyName, "data")
} // namespace contextchanged

namespace contextcreated {
J4_CONSTANT(exchangeValue, "context-created")
J4_CONSTANT(contextIdKeyName, "contextId")
} // namespace contextcreated

namespace contextremoved {
J4_CONSTANT(exchangeValue, "context-removed")
J4_CONSTANT(contextIdKeyName, "contextId")
} // namespace contextremoved
} // namespace chunk

namespace context {
J4_CONSTANT(actionRequestsKeyName, "actionRequests")
J4_CONSTANT(idKeyName, "_id")
J4_CONSTANT(inboxKeyName, "inbox")
} // namespace context

namespace jsondocument {
namespace settingsrequirements {
namespace entry {
J4_CONSTANT(nameKeyName, "name")
J4_CONSTANT(typeKeyName, "type")
J4_CONSTANT(requiredKeyName, "required")
J4_CONSTANT(defaultValueKeyName, "defaultValue")
} // namespace entry
} // namespace settingsrequirements
namespace settingsvariant {
namespace entry {
J4_CONSTANT(nameKeyName, "name")
J4_CONSTANT(valueKeyName, "value")
} // namespace entry
} // namespace settingsvariant
} // namespace jsondocument

namespace jsonobject {
namespace j4pluginmyvstatus {
J4_CONSTANT(pluginStatusKeyName, "plugin")
J4_CONSTANT(checkSettingsStatusKeyName, "checksettings")
J4_CONSTANT(synchronizingKeyName, "synchronizing")
namespace checkSettingsStatus {
J4_CONSTANT(taskStatusKeyName, "status")
J4_CONSTANT(startDateTimeKeyName, "startdatetime")
} // namespace checkSettingsStatus
} // namespace j4pluginmyvstatus

namespace credentialvariable {
J4_CONSTANT(serviceKeyName, "service")
J4_CONSTANT(idKeyName, "id")
J4_CONSTANT(secondaryIdsKeyName, "secondaryIds")
J4_CONSTANT(keyKeyName, "key")
J4_CONSTANT(certKeyName, "cert")
J4_CONSTANT(keyPassKeyName, "keyPass")
J4_CONSTANT(tokenKeyName, "token")
J4_CONSTANT(caCertsKeyName, "caCerts")
} // namespace credentialvariable

namespace message {
J4_CONSTANT(identifierKeyName, "id")
J4_CONSTANT(typeKeyName, "type")
J4_CONSTANT(typeMomentaryValue, "momentary")
J4_CONSTANT(typeCustomLifeTimeValue, "customlifetime")
J4_CONSTANT(typePersistentValue, "persistent")
J4_CONSTANT(titleKeyName, "title")
J4_CONSTANT(subtitleKeyName, "subtitle")
J4_CONSTANT(textKeyName, "text")
J4_CONSTANT(timestampKeyName, "timestamp")
J4_CONSTANT(lifetimeKeyName, "lifetime")
} // namespace message

namespace searchparameter {
J4_CONSTANT(firstNameKeyName, "firstname")
J4_CONSTANT(lastNameKeyName, "lastname")
J4_CONSTANT(ahvNumberKeyName, "ahvnumber")
} // namespace searchparameter
} // namespace jsonobject

namespace qstring {
namespace timestamp {
J4_CONSTANT(formatString, "yyyy-MM-ddTHH:mm:ss")
} // namespace timestamp
namespace lifetime {
J4_CONSTANT(formatString, "HH:mm:ss")
} // namespace lifetime
} // namespace qstring

namespace request {
namespace palliacarelogin {
J4_CONSTANT(nameKeyName, "name")
J4_CONSTANT(passwordKeyName, "password")
} // namespace palliacarelogin
namespace searchpatients {
J4_CONSTANT(searchParameterKeyName, "parameter")
J4_CONSTANT(orgIdsKeyName, "orgIds")
} // namespace searchpatients
} // namespace request

namespace response {
namespace palliacarestatus {
J4_CONSTANT(loginOutcomeKeyName, "loginoutcome")
} // namespace palliacarestatus
} // namespace response

} // namespace structure

namespace j4PluginADSwiss {
J4_CONSTANT(name, "j4-plugin-adswiss")
} // namespace j4PluginADSwiss

namespace j4PluginVezaduvevi {
J4_CONSTANT(name, "j4-plugin-palliacare")
} // namespace j4PluginVezaduvevi

namespace j4PluginMediWinCB {
J4_CONSTANT(name, "j4-plugin-mediwin-cb")

namespace configuration {
J4_CONSTANT(groupName, "ch.orlaxe.vumo-service.mediwincb")
J4_CONSTANT(softwareStatusName, "softwarestatus")
J4_CONSTANT(statusMediWinCBFoundValue, "mediwincbfound")
J4_CONSTANT(statusMediWinCBNotFoundValue, "mediwincbnotfound")
J4_CONSTANT(communicationStatusName, "communicationstatus")
J4_CONSTANT(statusNotConfiguredValue, "notconfigured")
J4_CONSTANT(statusCommunicationFolderNotFoundValue, "communicationfoldernotfound")
J4_CONSTANT(statusCommunicationFolderNotReadableWritableValue, "communicationfoldernotreadablewritable")
J4_CONSTANT(statusCommunicationFolderFoundAutomaticValue, "communicationfolderfoundautomatic")
J4_CONSTANT(statusCommunicationFilesIncompleteValue, "communicationfilesincomplete")
J4_CONSTANT(statusCommunicationFilesInstalledValue, "communicationfilesinstalled")
J4_CONSTANT(communicationFolderName, "communicationfolder")
J4_CONSTANT(inputFolderName, "inputfolder")
J4_CONSTANT(outputFolderName, "outputfolder")

// The files a complete communication folder holds, in installation order.
inline QStringList communicationFileCollection()
{
    static const QStringList files{QStringLiteral("vumoform.cti"), QStringLiteral("vumoform.cto")};
    return files;
}
} // namespace configuration

namespace communication {
J4_CONSTANT(contextFileName, "context.json")

inline int rewatchTimerTimeoutMiliseconds()
{
    return 50;
}
} // namespace communication
} // namespace j4PluginMediWinCB

namespace VumoForm {
namespace configuration {
J4_CONSTANT(groupName, "ch.orlaxe.vumo-service.form")
J4_CONSTANT(saveToFolderName, "saveToDiskPath")
} // namespace configuration
} // namespace VumoForm

namespace mediWinCB {
namespace configuration {
namespace registry {
J4_CONSTANT(path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\AEK")
namespace CB8 {
J4_CONSTANT(programFolderName, "CBROOTFOLDER")
} // namespace CB8
namespace CB10 {
J4_CONSTANT(programFolderName, "Network_PgFolder")
} // namespace CB10
} // namespace registry
namespace standard {
J4_CONSTANT(communicationFolderName, "AEKCOM")
J4_CONSTANT(vumoInputFolderName, "vumoform-input")
J4_CONSTANT(vumoOutputFolderName, "vumoform-output")
} // namespace standard
} // namespace configuration
namespace ezuweisung {
J4_CONSTANT(statusSubmittedValue, "submitted")
} // namespace ezuweisung
} // namespace mediWinCB

} // namespace constants
