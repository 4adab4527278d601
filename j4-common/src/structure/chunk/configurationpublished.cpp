#include "configurationpublished.h"

#include "constants.h"

namespace structure {
namespace chunk {

using j4plugin::mediwincb::Configuration;
namespace configurationKeys = constants::j4PluginMediWinCB::configuration;

QJsonValue ConfigurationPublished::create(const Configuration &configuration)
{
    QJsonObject object;
    object.insert(configurationKeys::softwareStatusName(), Configuration::softwareStatusString(configuration.softwareStatus));
    object.insert(configurationKeys::communicationStatusName(),
                  Configuration::communicationStatusString(configuration.communicationStatus));
    object.insert(configurationKeys::communicationFolderName(), configuration.communicationFolder);
    object.insert(configurationKeys::inputFolderName(), configuration.inputFolder);
    object.insert(configurationKeys::outputFolderName(), configuration.outputFolder);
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
    const QJsonValue software = m_object.value(configurationKeys::softwareStatusName());
    if (!software.isString())
        return false;
    configuration.softwareStatus = Configuration::parseSoftwareStatusString(software.toString());

    const QJsonValue communication = m_object.value(configurationKeys::communicationStatusName());
    if (!communication.isString())
        return false;
    configuration.communicationStatus = Configuration::parseCommunicationStatusString(communication.toString());

    const QJsonValue communicationFolder = m_object.value(configurationKeys::communicationFolderName());
    if (!communicationFolder.isString())
        return false;
    configuration.communicationFolder = communicationFolder.toString();

    const QJsonValue inputFolder = m_object.value(configurationKeys::inputFolderName());
    if (!inputFolder.isString())
        return false;
    configuration.inputFolder = inputFolder.toString();

    const QJsonValue outputFolder = m_object.value(configurationKeys::outputFolderName());
    if (!outputFolder.isString())
        return false;
    configuration.outputFolder = outputFolder.toString();
    return true;
}

} // namespace chunk
} // namespace structure
