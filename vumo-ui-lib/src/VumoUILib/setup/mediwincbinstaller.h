#pragma once

// Connects the eZuweisung integration with the MediWinCB practice software:
// its two communication files, shipped in the application's "3rd-party/
// mediwincb" folder, are copied into the configured communication folder,
// input and output folders are settled, and the .cto file is pointed at the
// output folder. Failures only reach the log; the result tells which folders
// were settled. Existing files are never replaced.

#include <j4-plugin-mediwincb/configuration.h>

#include <QDir>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(MediWinCBInstallerLogging)

class MediWinCBInstaller
{
public:
    struct Result
    {
        QString communicationFolder;
        QString inputFolder;
        QString outputFolder;
    };

    static Result installADSwissEZuweisung(const j4plugin::mediwincb::Configuration &configuration);
    // The same with the communication files taken from the given folder.
    static Result installADSwissEZuweisung(const j4plugin::mediwincb::Configuration &configuration,
                                           const QDir &sourceFolder);

    static void installFile(const QDir &sourceFolder, const QDir &destinationFolder, const QString &fileName,
                            const QString &outputFolderPath);
    static void installCtoFile(const QString &sourceFilePath, const QString &destinationFilePath,
                               const QString &outputFolderPath);
    static void installCtiFile(const QString &sourceFilePath, const QString &destinationFilePath);

    // "3rd-party/mediwincb" one level above the executable's directory; where
    // a step is missing the folder stays where it was.
    static QDir sourceFolder();
};
