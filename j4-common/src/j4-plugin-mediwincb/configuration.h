#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(mediwincbConfigurationLogging)

namespace j4plugin {
namespace mediwincb {

// The MediWinCB plug-in's view of the practice software and its folders.
struct Configuration
{
    enum SoftwareStatus {
        NotFound = 0,
        Found = 1,
    };

    enum CommunicationStatus {
        NotConfigured = 0,
        CommunicationFolderNotFound = 1,
        CommunicationFolderNotReadableWritable = 2,
        CommunicationFolderFoundAutomatic = 3,
        CommunicationFilesIncomplete = 4,
        CommunicationFilesInstalled = 5,
    };

    SoftwareStatus softwareStatus = NotFound;
    CommunicationStatus communicationStatus = NotConfigured;
    QString communicationFolder;
    QString outputFolder;
    QString inputFolder;

    // Unknown values and texts fall back to value 0 with a debug line.
    static QString softwareStatusString(SoftwareStatus status);
    static SoftwareStatus parseSoftwareStatusString(const QString &text);
    static QString communicationStatusString(CommunicationStatus status);
    static CommunicationStatus parseCommunicationStatusString(const QString &text);

    bool operator==(const Configuration &other) const
    {
        return softwareStatus == other.softwareStatus && communicationStatus == other.communicationStatus
               && communicationFolder == other.communicationFolder && outputFolder == other.outputFolder
               && inputFolder == other.inputFolder;
    }
};

} // namespace mediwincb
} // namespace j4plugin
