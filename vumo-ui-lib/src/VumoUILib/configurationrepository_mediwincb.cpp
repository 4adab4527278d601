// The MediWinCB configuration the local service keeps, the eZuweisung
// installation, and the local HIN client's status and active identity.
#include "configurationrepository.h"

#include <VumoUILib/hin/activatehinid.h>
#include <VumoUILib/setup/mediwincbinstaller.h>
#include <VumoUILib/webserviceprovider.h>

#include <constants.h>

#include <QDir>

using j4plugin::mediwincb::Configuration;

namespace {

// Shown in place of a folder path when there is no configured location to show.
const QString UnknownLocation = QStringLiteral("Unbekannt");

} // namespace

// Asks without waiting. The configuration is taken in by handleMediWinCBConfigurationReceived()
// when it arrives; without a provider nothing is sent.
void ConfigurationRepository::requestMediWinCBConfiguration() const
{
    qCDebug(configurationRepositoryLogging) << "Requesting MediWinCB configuration from service";
    if (m_provider)
        m_provider->requestMediWinCBConfiguration();
}

void ConfigurationRepository::requestHinClientStatus() const
{
    qCDebug(configurationRepositoryLogging) << "Requesting Hin client status from service";
    if (m_provider)
        m_provider->requestHinClientStatus();
}

// The two requests are independent of each other, and so are the handlers for their answers.
void ConfigurationRepository::requestServicesConfigurations() const
{
    requestHinClientStatus();
    requestMediWinCBConfiguration();
}

// Translates the two status values of the service into three strings for the view. Found with
// CommunicationFilesIncomplete, for example, gives installation "ok", the configured folder as
// location and eZuweisung "error".
void ConfigurationRepository::handleMediWinCBConfigurationReceived(Configuration configuration)
{
    qCDebug(configurationRepositoryLogging) << "Configuration received.";
    // Stored before the translation and whatever the status, because mediWinCBSoftwareFound() and
    // installADSwissEZuweisung() work from this copy.
    m_mediWinCBConfiguration = configuration;

    // Stays empty unless a known status sets it; the check before the signals relies on that. A
    // new status therefore needs a branch that assigns it, or the view keeps its old values.
    QString installation;
    QString location = configuration.communicationFolder;
    QString eZuweisung = QStringLiteral("unknown");
    if (configuration.softwareStatus == Configuration::NotFound) {
        installation = QStringLiteral("notfound");
        location = UnknownLocation;
    } else if (configuration.softwareStatus == Configuration::Found) {
        switch (configuration.communicationStatus) {
        case Configuration::NotConfigured:
            installation = QStringLiteral("unknown");
            location = UnknownLocation;
            break;
        // Both folder problems give "error". The location is left as configured, so the view can
        // name the folder concerned, and eZuweisung stays "unknown".
        case Configuration::CommunicationFolderNotFound:
        case Configuration::CommunicationFolderNotReadableWritable:
            installation = QStringLiteral("error");
            break;
        // The folder is usable but the eZuweisung files are not reported as installed, hence "ok"
        // for the installation and "ready" for eZuweisung.
        case Configuration::CommunicationFolderFoundAutomatic:
            installation = QStringLiteral("ok");
            eZuweisung = QStringLiteral("ready");
            break;
        case Configuration::CommunicationFilesIncomplete:
            installation = QStringLiteral("ok");
            eZuweisung = QStringLiteral("error");
            break;
        case Configuration::CommunicationFilesInstalled:
            installation = QStringLiteral("ok");
            eZuweisung = QStringLiteral("ok");
            break;
        }
    }
    // Values outside the two enumerations are kept but not shown.
    if (installation.isEmpty())
        return;
    emit mediWinCBInstallationStatusChanged(installation);
    emit aekComLocationChanged(location);
    emit eZuweisungInstallationStatusChanged(eZuweisung);
}

void ConfigurationRepository::handleHinClientStatusReceived(HinClientStatus status)
{
    qCDebug(configurationRepositoryLogging).noquote()
        << (status == Available ? "Received HinClientStatus Available" : "Received HinClientStatus NotAvailable");
    // A repeated status emits nothing, so polling the service does not make listeners update for
    // no change.
    if (status == m_hinClientStatus)
        return;
    // Assigned before the signal, so a slot that calls hinClientAvailable() already sees the new
    // value.
    m_hinClientStatus = status;
    emit hinClientStatusChanged();
}

bool ConfigurationRepository::hinClientAvailable() const
{
    return m_hinClientStatus == Available;
}

// Answers from the last configuration received and does not ask the service.
bool ConfigurationRepository::mediWinCBSoftwareFound() const
{
    return m_mediWinCBConfiguration.softwareStatus == Configuration::Found;
}

// Sends the three folders to the service. The local copy in m_mediWinCBConfiguration is not
// changed here; it is replaced when a configuration is received.
void ConfigurationRepository::publishMediWinCBFolders(const QString &communicationFolder, const QString &inputFolder,
                                                      const QString &outputFolder) const
{
    Configuration configuration;
    // Both status fields get these fixed values whatever was last received, so the folders are the
    // part of this message that carries the caller's data.
    configuration.softwareStatus = Configuration::NotFound;
    configuration.communicationStatus = Configuration::NotConfigured;
    configuration.communicationFolder = communicationFolder;
    configuration.inputFolder = inputFolder;
    configuration.outputFolder = outputFolder;
    qCDebug(configurationRepositoryLogging) << "Sending mediWinCB configuration update:"
                                            << "Communcation Folder:" << communicationFolder
                                            << "Vumo Input folder:" << inputFolder
                                            << "Vumo Output Folder:" << outputFolder;
    if (m_provider)
        m_provider->publishMediWinCBConfiguration(configuration);
}

// Derives the input and output folders from the chosen location by appending the standard names. A
// relative location is made absolute against the working directory of this process.
void ConfigurationRepository::sendMediWinCBConfiguration(const QString &location) const
{
    namespace standard = constants::mediWinCB::configuration::standard;
    const QDir folder(location);
    // Neither folder has to exist yet; the installer makes them.
    publishMediWinCBFolders(folder.absolutePath(), folder.absoluteFilePath(standard::vumoInputFolderName()),
                            folder.absoluteFilePath(standard::vumoOutputFolderName()));
}

void ConfigurationRepository::installADSwissEZuweisung() const
{
    qCDebug(configurationRepositoryLogging) << "Installing ADSwiss eZuweisung";
    // Works from the last configuration received, so one should have arrived before this action is
    // triggered. The folders the installer returns are then published, which keeps the service in
    // step with what was installed.
    const MediWinCBInstaller::Result folders = MediWinCBInstaller::installADSwissEZuweisung(m_mediWinCBConfiguration);
    publishMediWinCBFolders(folders.communicationFolder, folders.inputFolder, folders.outputFolder);
}

// Asks the HIN client on this machine to make the given identity the active one. The answer
// changes no state here; a failure is written to the log.
void ConfigurationRepository::activateHinId(const QString &hinId)
{
    if (!m_provider)
        return;
    // Uses the loopback interface, so the request stays on this machine; the port is looked up on
    // each call.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(webservice::hinClientPort());
    // The request deletes itself after its answer; the repository only keeps
    // it from outliving itself.
    auto *request = new ActivateHinId(base, hinId, m_provider->networkAccessManager(), this);
    connect(request, &ActivateHinId::error, this, [hinId](const QString &message) {
        qCWarning(configurationRepositoryLogging) << "Activating HIN identity" << hinId << "failed:" << message;
    });
    request->send();
}
