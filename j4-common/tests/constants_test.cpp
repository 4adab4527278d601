#include "constants.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

struct ConstantRow
{
    const char *name;
    QString (*function)();
    const char *value;
};

const ConstantRow rows[] = {
    {"constants::structure::chunk::bodyKeyName", &constants::structure::chunk::bodyKeyName, "body"},
    {"constants::structure::chunk::dataName", &constants::structure::chunk::dataName, "data"},
    {"constants::structure::chunk::eventName", &constants::structure::chunk::eventName, "event"},
    {"constants::structure::chunk::exchangeKeyName", &constants::structure::chunk::exchangeKeyName, "exchange"},
    {"constants::structure::chunk::sourceName", &constants::structure::chunk::sourceName, "source"},
    {"constants::structure::chunk::addmatchingitems::exchangeValue", &constants::structure::chunk::addmatchingitems::exchangeValue, "vumo-context-add-matching-items"},
    {"constants::structure::chunk::addmatchingitems::matchingItemsKeyName", &constants::structure::chunk::addmatchingitems::matchingItemsKeyName, "matchingItems"},
    {"constants::structure::chunk::addmatchingitems::filterKeyName", &constants::structure::chunk::addmatchingitems::filterKeyName, "filter"},
    {"constants::structure::chunk::addmessage::exchangeValue", &constants::structure::chunk::addmessage::exchangeValue, "vumo-context-add-messages"},
    {"constants::structure::chunk::addmessage::messagesKeyName", &constants::structure::chunk::addmessage::messagesKeyName, "messages"},
    {"constants::structure::chunk::getfile::exchangeValue", &constants::structure::chunk::getfile::exchangeValue, "vumo-context-rpc-get-files"},
    {"constants::structure::chunk::getfile::propertiesKeyName", &constants::structure::chunk::getfile::propertiesKeyName, "properties"},
    {"constants::structure::chunk::getfile::correlationIdKeyName", &constants::structure::chunk::getfile::correlationIdKeyName, "correlation-id"},
    {"constants::structure::chunk::getfile::replyToKeyName", &constants::structure::chunk::getfile::replyToKeyName, "reply-to"},
    {"constants::structure::chunk::getfile::contextIdKeyName", &constants::structure::chunk::getfile::contextIdKeyName, "context"},
    {"constants::structure::chunk::getfile::referenceKeyName", &constants::structure::chunk::getfile::referenceKeyName, "reference"},
    {"constants::structure::chunk::newcontext::eventValue", &constants::structure::chunk::newcontext::eventValue, "new-context"},
    {"constants::structure::chunk::contextchanged::eventValue", &constants::structure::chunk::contextchanged::eventValue, "context-changed"},
    {"constants::structure::chunk::contextchanged::versionValue", &constants::structure::chunk::contextchanged::versionValue, "1.1.2"},
    {"constants::structure::chunk::contextchanged::contextKeyName", &constants::structure::chunk::contextchanged::contextKeyName, "context"},
    {"constants::structure::chunk::contextchanged::versionKeyName", &constants::structure::chunk::contextchanged::versionKeyName, "version"},
    {"constants::structure::chunk::contextchanged::contextIdKeyName", &constants::structure::chunk::contextchanged::contextIdKeyName, "id"},
    {"constants::structure::chunk::contextchanged::updateChunkDataKeyName", &constants::structure::chunk::contextchanged::updateChunkDataKeyName, "data"},
    {"constants::structure::chunk::contextcreated::exchangeValue", &constants::structure::chunk::contextcreated::exchangeValue, "context-created"},
    {"constants::structure::chunk::contextcreated::contextIdKeyName", &constants::structure::chunk::contextcreated::contextIdKeyName, "contextId"},
    {"constants::structure::chunk::contextremoved::exchangeValue", &constants::structure::chunk::contextremoved::exchangeValue, "context-removed"},
    {"constants::structure::chunk::contextremoved::contextIdKeyName", &constants::structure::chunk::contextremoved::contextIdKeyName, "contextId"},
    {"constants::structure::context::actionRequestsKeyName", &constants::structure::context::actionRequestsKeyName, "actionRequests"},
    {"constants::structure::context::idKeyName", &constants::structure::context::idKeyName, "_id"},
    {"constants::structure::context::inboxKeyName", &constants::structure::context::inboxKeyName, "inbox"},
    {"constants::structure::jsondocument::settingsrequirements::entry::nameKeyName", &constants::structure::jsondocument::settingsrequirements::entry::nameKeyName, "name"},
    {"constants::structure::jsondocument::settingsrequirements::entry::typeKeyName", &constants::structure::jsondocument::settingsrequirements::entry::typeKeyName, "type"},
    {"constants::structure::jsondocument::settingsrequirements::entry::requiredKeyName", &constants::structure::jsondocument::settingsrequirements::entry::requiredKeyName, "required"},
    {"constants::structure::jsondocument::settingsrequirements::entry::defaultValueKeyName", &constants::structure::jsondocument::settingsrequirements::entry::defaultValueKeyName, "defaultValue"},
    {"constants::structure::jsondocument::settingsvariant::entry::nameKeyName", &constants::structure::jsondocument::settingsvariant::entry::nameKeyName, "name"},
    {"constants::structure::jsondocument::settingsvariant::entry::valueKeyName", &constants::structure::jsondocument::settingsvariant::entry::valueKeyName, "value"},
    {"constants::structure::jsonobject::j4pluginmyvstatus::pluginStatusKeyName", &constants::structure::jsonobject::j4pluginmyvstatus::pluginStatusKeyName, "plugin"},
    {"constants::structure::jsonobject::j4pluginmyvstatus::checkSettingsStatusKeyName", &constants::structure::jsonobject::j4pluginmyvstatus::checkSettingsStatusKeyName, "checksettings"},
    {"constants::structure::jsonobject::j4pluginmyvstatus::synchronizingKeyName", &constants::structure::jsonobject::j4pluginmyvstatus::synchronizingKeyName, "synchronizing"},
    {"constants::structure::jsonobject::j4pluginmyvstatus::checkSettingsStatus::taskStatusKeyName", &constants::structure::jsonobject::j4pluginmyvstatus::checkSettingsStatus::taskStatusKeyName, "status"},
    {"constants::structure::jsonobject::j4pluginmyvstatus::checkSettingsStatus::startDateTimeKeyName", &constants::structure::jsonobject::j4pluginmyvstatus::checkSettingsStatus::startDateTimeKeyName, "startdatetime"},
    {"constants::structure::jsonobject::credentialvariable::serviceKeyName", &constants::structure::jsonobject::credentialvariable::serviceKeyName, "service"},
    {"constants::structure::jsonobject::credentialvariable::idKeyName", &constants::structure::jsonobject::credentialvariable::idKeyName, "id"},
    {"constants::structure::jsonobject::credentialvariable::secondaryIdsKeyName", &constants::structure::jsonobject::credentialvariable::secondaryIdsKeyName, "secondaryIds"},
    {"constants::structure::jsonobject::credentialvariable::keyKeyName", &constants::structure::jsonobject::credentialvariable::keyKeyName, "key"},
    {"constants::structure::jsonobject::credentialvariable::certKeyName", &constants::structure::jsonobject::credentialvariable::certKeyName, "cert"},
    {"constants::structure::jsonobject::credentialvariable::keyPassKeyName", &constants::structure::jsonobject::credentialvariable::keyPassKeyName, "keyPass"},
    {"constants::structure::jsonobject::credentialvariable::tokenKeyName", &constants::structure::jsonobject::credentialvariable::tokenKeyName, "token"},
    {"constants::structure::jsonobject::credentialvariable::caCertsKeyName", &constants::structure::jsonobject::credentialvariable::caCertsKeyName, "caCerts"},
    {"constants::structure::jsonobject::message::identifierKeyName", &constants::structure::jsonobject::message::identifierKeyName, "id"},
    {"constants::structure::jsonobject::message::typeKeyName", &constants::structure::jsonobject::message::typeKeyName, "type"},
    {"constants::structure::jsonobject::message::typeMomentaryValue", &constants::structure::jsonobject::message::typeMomentaryValue, "momentary"},
    {"constants::structure::jsonobject::message::typeCustomLifeTimeValue", &constants::structure::jsonobject::message::typeCustomLifeTimeValue, "customlifetime"},
    {"constants::structure::jsonobject::message::typePersistentValue", &constants::structure::jsonobject::message::typePersistentValue, "persistent"},
    {"constants::structure::jsonobject::message::titleKeyName", &constants::structure::jsonobject::message::titleKeyName, "title"},
    {"constants::structure::jsonobject::message::subtitleKeyName", &constants::structure::jsonobject::message::subtitleKeyName, "subtitle"},
    {"constants::structure::jsonobject::message::textKeyName", &constants::structure::jsonobject::message::textKeyName, "text"},
    {"constants::structure::jsonobject::message::timestampKeyName", &constants::structure::jsonobject::message::timestampKeyName, "timestamp"},
    {"constants::structure::jsonobject::message::lifetimeKeyName", &constants::structure::jsonobject::message::lifetimeKeyName, "lifetime"},
    {"constants::structure::jsonobject::searchparameter::firstNameKeyName", &constants::structure::jsonobject::searchparameter::firstNameKeyName, "firstname"},
    {"constants::structure::jsonobject::searchparameter::lastNameKeyName", &constants::structure::jsonobject::searchparameter::lastNameKeyName, "lastname"},
    {"constants::structure::jsonobject::searchparameter::ahvNumberKeyName", &constants::structure::jsonobject::searchparameter::ahvNumberKeyName, "ahvnumber"},
    {"constants::structure::qstring::timestamp::formatString", &constants::structure::qstring::timestamp::formatString, "yyyy-MM-ddTHH:mm:ss"},
    {"constants::structure::qstring::lifetime::formatString", &constants::structure::qstring::lifetime::formatString, "HH:mm:ss"},
    {"constants::structure::request::palliacarelogin::nameKeyName", &constants::structure::request::palliacarelogin::nameKeyName, "name"},
    {"constants::structure::request::palliacarelogin::passwordKeyName", &constants::structure::request::palliacarelogin::passwordKeyName, "password"},
    {"constants::structure::request::searchpatients::searchParameterKeyName", &constants::structure::request::searchpatients::searchParameterKeyName, "parameter"},
    {"constants::structure::request::searchpatients::orgIdsKeyName", &constants::structure::request::searchpatients::orgIdsKeyName, "orgIds"},
    {"constants::structure::response::palliacarestatus::loginOutcomeKeyName", &constants::structure::response::palliacarestatus::loginOutcomeKeyName, "loginoutcome"},
    {"constants::j4PluginADSwiss::name", &constants::j4PluginADSwiss::name, "j4-plugin-adswiss"},
    {"constants::j4PluginMediWinCB::name", &constants::j4PluginMediWinCB::name, "j4-plugin-mediwin-cb"},
    {"constants::j4PluginVezaduvevi::name", &constants::j4PluginVezaduvevi::name, "j4-plugin-palliacare"},
    {"constants::j4PluginMediWinCB::configuration::groupName", &constants::j4PluginMediWinCB::configuration::groupName, "ch.orlaxe.vumo-service.mediwincb"},
    {"constants::j4PluginMediWinCB::configuration::softwareStatusName", &constants::j4PluginMediWinCB::configuration::softwareStatusName, "softwarestatus"},
    {"constants::j4PluginMediWinCB::configuration::statusMediWinCBFoundValue", &constants::j4PluginMediWinCB::configuration::statusMediWinCBFoundValue, "mediwincbfound"},
    {"constants::j4PluginMediWinCB::configuration::statusMediWinCBNotFoundValue", &constants::j4PluginMediWinCB::configuration::statusMediWinCBNotFoundValue, "mediwincbnotfound"},
    {"constants::j4PluginMediWinCB::configuration::communicationStatusName", &constants::j4PluginMediWinCB::configuration::communicationStatusName, "communicationstatus"},
    {"constants::j4PluginMediWinCB::configuration::statusNotConfiguredValue", &constants::j4PluginMediWinCB::configuration::statusNotConfiguredValue, "notconfigured"},
    {"constants::j4PluginMediWinCB::configuration::statusCommunicationFolderNotFoundValue", &constants::j4PluginMediWinCB::configuration::statusCommunicationFolderNotFoundValue, "communicationfoldernotfound"},
    {"constants::j4PluginMediWinCB::configuration::statusCommunicationFolderNotReadableWritableValue", &constants::j4PluginMediWinCB::configuration::statusCommunicationFolderNotReadableWritableValue, "communicationfoldernotreadablewritable"},
    {"constants::j4PluginMediWinCB::configuration::statusCommunicationFolderFoundAutomaticValue", &constants::j4PluginMediWinCB::configuration::statusCommunicationFolderFoundAutomaticValue, "communicationfolderfoundautomatic"},
    {"constants::j4PluginMediWinCB::configuration::statusCommunicationFilesIncompleteValue", &constants::j4PluginMediWinCB::configuration::statusCommunicationFilesIncompleteValue, "communicationfilesincomplete"},
    {"constants::j4PluginMediWinCB::configuration::statusCommunicationFilesInstalledValue", &constants::j4PluginMediWinCB::configuration::statusCommunicationFilesInstalledValue, "communicationfilesinstalled"},
    {"constants::j4PluginMediWinCB::configuration::communicationFolderName", &constants::j4PluginMediWinCB::configuration::communicationFolderName, "communicationfolder"},
    {"constants::j4PluginMediWinCB::configuration::inputFolderName", &constants::j4PluginMediWinCB::configuration::inputFolderName, "inputfolder"},
    {"constants::j4PluginMediWinCB::configuration::outputFolderName", &constants::j4PluginMediWinCB::configuration::outputFolderName, "outputfolder"},
    {"constants::j4PluginMediWinCB::communication::contextFileName", &constants::j4PluginMediWinCB::communication::contextFileName, "context.json"},
    {"constants::VumoForm::configuration::groupName", &constants::VumoForm::configuration::groupName, "ch.orlaxe.vumo-service.form"},
    {"constants::VumoForm::configuration::saveToFolderName", &constants::VumoForm::configuration::saveToFolderName, "saveToDiskPath"},
    {"constants::mediWinCB::configuration::registry::path", &constants::mediWinCB::configuration::registry::path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\AEK"},
    {"constants::mediWinCB::configuration::registry::CB8::programFolderName", &constants::mediWinCB::configuration::registry::CB8::programFolderName, "CBROOTFOLDER"},
    {"constants::mediWinCB::configuration::registry::CB10::programFolderName", &constants::mediWinCB::configuration::registry::CB10::programFolderName, "Network_PgFolder"},
    {"constants::mediWinCB::configuration::standard::communicationFolderName", &constants::mediWinCB::configuration::standard::communicationFolderName, "AEKCOM"},
    {"constants::mediWinCB::configuration::standard::vumoInputFolderName", &constants::mediWinCB::configuration::standard::vumoInputFolderName, "vumoform-input"},
    {"constants::mediWinCB::configuration::standard::vumoOutputFolderName", &constants::mediWinCB::configuration::standard::vumoOutputFolderName, "vumoform-output"},
    {"constants::mediWinCB::ezuweisung::statusSubmittedValue", &constants::mediWinCB::ezuweisung::statusSubmittedValue, "submitted"},
};

TEST(ConstantsTest, EveryConstantHasItsExactText)
{
    for (const ConstantRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.function(), QString::fromUtf8(row.value));
        // The static is shared: a second call hands out the same string data.
        EXPECT_EQ(row.function().constData(), row.function().constData());
    }
}

TEST(ConstantsTest, NonTextConstants)
{
    EXPECT_EQ(constants::j4PluginMediWinCB::configuration::communicationFileCollection(),
              QStringList({"vumoform.cti", "vumoform.cto"}));
    const int timeout = constants::j4PluginMediWinCB::communication::rewatchTimerTimeoutMiliseconds();
    EXPECT_EQ(timeout, 50);
    EXPECT_EQ(constants::mediWinCB::configuration::registry::path().size(), 43);
    EXPECT_EQ(constants::j4PluginMediWinCB::configuration::statusCommunicationFolderNotReadableWritableValue().size(), 38);
}

} // namespace
