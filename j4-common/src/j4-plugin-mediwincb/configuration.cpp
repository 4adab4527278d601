#include "configuration.h"

#include "constants.h"

#include <QVector>


Q_LOGGING_CATEGORY(mediwincbConfigurationLogging, "ch.orlaxe.vumo.vumo-service.mediwincb.configuration")

namespace j4plugin {
namespace mediwincb {

namespace configurationKeys = constants::j4PluginMediWinCB::configuration;

namespace {

// Wire texts in value order.
QVector<QString> softwareTexts()
{
    return {configurationKeys::statusMediWinCBNotFoundValue(), configurationKeys::statusMediWinCBFoundValue()};
}

QVector<QString> communicationTexts()
{
    return {configurationKeys::statusNotConfiguredValue(),
            configurationKeys::statusCommunicationFolderNotFoundValue(),
            configurationKeys::statusCommunicationFolderNotReadableWritableValue(),
            configurationKeys::statusCommunicationFolderFoundAutomaticValue(),
            configurationKeys::statusCommunicationFilesIncompleteValue(),
            configurationKeys::statusCommunicationFilesInstalledValue()};
}

} // namespace

QString Configuration::softwareStatusString(SoftwareStatus status)
{
    const QVector<QString> texts = softwareTexts();
    const int value = static_cast<int>(status);
    if (value >= 0 && value < texts.size())
        return texts.at(value);
    qCDebug(mediwincbConfigurationLogging).noquote()
        << QStringLiteral("Unknown status received in Configuration::softwareStatusString(): \"%1\". "
                          "Returning standard status NotFound string.")
               .arg(value);
    return texts.at(NotFound);
}

Configuration::SoftwareStatus Configuration::parseSoftwareStatusString(const QString &text)
{
    const QVector<QString> texts = softwareTexts();
    const int index = texts.indexOf(text);
    if (index >= 0)
        return static_cast<SoftwareStatus>(index);
    qCDebug(mediwincbConfigurationLogging).noquote()
        << QStringLiteral("Parsing unknown string in Configuration::parseSoftwareStatusString(): \"%1\". "
                          "Returning standard status NotFound.")
               .arg(text);
    return NotFound;
}

QString Configuration::communicationStatusString(CommunicationStatus status)
{
    const QVector<QString> texts = communicationTexts();
    const int value = static_cast<int>(status);
    if (value >= 0 && value < texts.size())
        return texts.at(value);
    qCDebug(mediwincbConfigurationLogging).noquote()
        << QStringLiteral("Unknown status received in Configuration::communicationStatusString(): \"%1\". "
                          "Returning standard status NotConfigured string.")
               .arg(value);
    return texts.at(NotConfigured);
}

Configuration::CommunicationStatus Configuration::parseCommunicationStatusString(const QString &text)
{
    const QVector<QString> texts = communicationTexts();
    const int index = texts.indexOf(text);
    if (index >= 0)
        return static_cast<CommunicationStatus>(index);
    qCDebug(mediwincbConfigurationLogging).noquote()
        << QStringLiteral("Parsing unknown string in Configuration::parseCommunicationStatusString(): \"%1\". "
                          "Returning standard status NotConfigured.")
               .arg(text);
    return NotConfigured;
}

} // namespace mediwincb
} // namespace j4plugin
