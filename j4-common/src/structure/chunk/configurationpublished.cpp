#include "configurationpublished.h"

#include "constants.h"

namespace structure {
namespace chunk {

using j4plugin::mediwincb::Configuration;
namespace keys = constants::j4PluginMediWinCB::configuration;

QJsonValue ConfigurationPublished::create(const Configuration &configuration)
{
    QJsonObject object;
    object.insert(keys::softwareStatusName(), Configuration::softwareStatusString(configuration.softwareStatus));
    object.insert(keys::communicationStatusName(),
                  Configuration::communicationStatusString(configuration.communicationStatus));
    object.insert(keys::communicationFolderName(), configuration.communicationFolder);
    object.insert(keys::inputFolderName(), configuration.inputFolder);
    object.insert(keys::outputFolderName(), configuration.outputFolder);
    return object;
}

bool ConfigurationPublished::parse(const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    m_object = value.toObject();
    return true;
}

bool ConfigurationPublished::find(Configuration &configuration) const
{
    const QJsonValue software = m_object.value(keys::softwareStatusName());
    if (!software.isString())
        return false;
    configuration.softwareStatus = Configuration::parseSoftwareStatusString(software.toString());

    const QJsonValue communication = m_object.value(keys::communicationStatusName());
    if (!communication.isString())
        return false;
    configuration.communicationStatus = Configuration::parseCommunicationStatusString(communication.toString());

    const QJsonValue communicationFolder = m_object.value(keys::communicationFolderName());
    if (!communicationFolder.isString())
        return false;
    configuration.communicationFolder = communicationFolder.toString();

    const QJsonValue inputFolder = m_object.value(keys::inputFolderName());
    if (!inputFolder.isString())
        return false;
    configuration.inputFolder = inputFolder.toString();

    const QJsonValue outputFolder = m_object.value(keys::outputFolderName());
    if (!outputFolder.isString())
        return false;
    configuration.outputFolder = outputFolder.toString();
    return true;
}

} // namespace chunk
} // namespace structure
