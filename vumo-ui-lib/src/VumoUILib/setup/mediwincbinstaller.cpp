/*
 * Installs the communication files for MediWinCB into its communication folder and settles which
 * input and output folders are used. The public call checks the configuration and the folders
 * first, then settles both exchange folders, and only then copies file by file, because the .cto
 * files must name the output folder. Files already in place are left alone, so a repeated call
 * adds just what is absent. Problems are logged, not thrown; a file that cannot be copied does not
 * stop the others and does not show in the Result.
 */
#include "mediwincbinstaller.h"

#include <constants.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

Q_LOGGING_CATEGORY(MediWinCBInstallerLogging, "ch.orlaxe.vumo.vumo-ui-lib.mediwincbinstaller")

using j4plugin::mediwincb::Configuration;

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The configured folder when it is set and exists; else the standard folder
// in the communication folder, found or created; else empty.
QString settleFolder(const QString &configured, const QDir &communicationFolder, const QString &standardName,
                     const char *kind, const char *failurePrefix)
{
    // The test for empty is needed because QDir takes an empty path for the working directory,
    // which would pass as existing.
    if (!configured.isEmpty() && QDir(configured).exists())
        return configured;
    qCDebug(MediWinCBInstallerLogging).noquote()
        << QStringLiteral("vumoform %1 folder at").arg(QLatin1String(kind)) << quoted(configured)
        << "is empty or doesn't exist.";

    // Made absolute here, while a configured folder is returned exactly as it was given.
    const QString standard = QDir(communicationFolder.absoluteFilePath(standardName)).absolutePath();
    if (QDir(standard).exists()) {
        qCDebug(MediWinCBInstallerLogging).noquote()
            << QStringLiteral("Found standard %1 folder for MediWinCB communication at").arg(QLatin1String(kind))
            << quoted(standard);
        return standard;
    }
    // mkdir creates a single level, so the communication folder itself must exist, which the
    // caller has checked. It also fails if a plain file already bears the name.
    if (communicationFolder.mkdir(standardName)) {
        qCDebug(MediWinCBInstallerLogging).noquote()
            << QStringLiteral("Created an %1 folder for MediWinCB communication at").arg(QLatin1String(kind))
            << quoted(standard);
        return standard;
    }
    qCWarning(MediWinCBInstallerLogging).noquote()
        << QLatin1String(failurePrefix)
               + QStringLiteral("Could not create %1 folder for MediWinCB communication at").arg(QLatin1String(kind))
        << quoted(standard);
    // The caller decides what an empty result means: it goes on without an input folder but stops
    // without an output folder.
    return QString();
}

// The source's bytes, or nothing with the reason in the log.
bool readSource(const QString &sourceFilePath, QByteArray *content)
{
    // The three checks differ only in the reason they log; the open below can still fail after the
    // first two have passed.
    const QFileInfo source(sourceFilePath);
    if (!source.exists()) {
        qCWarning(MediWinCBInstallerLogging).noquote()
            << "Unable to install file: file does not exist at source location" << quoted(sourceFilePath) + '.';
        return false;
    }
    if (!source.isReadable()) {
        qCWarning(MediWinCBInstallerLogging).noquote()
            << "Unable to install file: file is not readable at source location" << quoted(sourceFilePath) + '.';
        return false;
    }
    // Opened without the Text flag, so line endings reach the destination unchanged.
    QFile file(sourceFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(MediWinCBInstallerLogging).noquote()
            << "Unable to install file: file could not be opened at source location" << quoted(sourceFilePath) + '.';
        return false;
    }
    *content = file.readAll();
    file.close();
    return true;
}

// Replaces the destination with the given bytes. Failure is only logged, so the callers cannot
// tell whether the file was written.
void writeDestination(const QString &destinationFilePath, const QByteArray &content)
{
    if (QFile::exists(destinationFilePath))
        QFile::remove(destinationFilePath);
    QFile file(destinationFilePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(MediWinCBInstallerLogging).noquote()
            << "Unable to install file: file could not be opened at destination location"
            << quoted(destinationFilePath) + '.';
        return;
    }
    const qint64 written = file.write(content);
    // Closing flushes what is still buffered, so an error such as a full disk may appear only now.
    // That is why error() is read after this and the count from write() is not enough.
    file.close();
    // A short write leaves a truncated file that MediWinCB would misread.
    if (written != content.size() || file.error() != QFileDevice::NoError) {
        qCWarning(MediWinCBInstallerLogging).noquote()
            << "Unable to install file: file could not be written completely at destination location"
            << quoted(destinationFilePath) + '.';
    }
}

} // namespace

// Goes from the application's folder to its sibling: /opt/app/bin leads to
// /opt/app/3rd-party/mediwincb. The path of the application is known only once the
// QCoreApplication exists.
QDir MediWinCBInstaller::sourceFolder()
{
    QDir folder(QCoreApplication::applicationDirPath());
    folder.cdUp();
    folder.cd(QStringLiteral("3rd-party"));
    folder.cd(QStringLiteral("mediwincb"));
    return folder;
}

MediWinCBInstaller::Result MediWinCBInstaller::installADSwissEZuweisung(const Configuration &configuration)
{
    return installADSwissEZuweisung(configuration, sourceFolder());
}

MediWinCBInstaller::Result MediWinCBInstaller::installADSwissEZuweisung(const Configuration &configuration,
                                                                      const QDir &sourceFolder)
{
    Result result;
    // Set before the checks, so every early return still names the configured folder, with the
    // input and output folders not yet filled in.
    result.communicationFolder = configuration.communicationFolder;

    // Only these three states let the installation go on. A complete installation is among them:
    // its exchange folders are still settled, and the files present are skipped one by one.
    switch (configuration.communicationStatus) {
    case Configuration::CommunicationFolderFoundAutomatic:
    case Configuration::CommunicationFilesIncomplete:
    case Configuration::CommunicationFilesInstalled:
        break;
    default:
        qCWarning(MediWinCBInstallerLogging).noquote()
            << "installADSwissEZuweisung called when local configuration was "
                   + Configuration::communicationStatusString(configuration.communicationStatus);
        return result;
    }

    // Has to come before the QDir below, which would take an empty path for the working directory
    // and find that it exists.
    if (configuration.communicationFolder.isEmpty()) {
        qCWarning(MediWinCBInstallerLogging) << "CommunicationFolder was empty at installADSwissEZuweisung.";
        return result;
    }
    if (!sourceFolder.exists()) {
        qCWarning(MediWinCBInstallerLogging).noquote()
            << "installADSwissEZuweisung called when local 3rd party folder did not exist: " + sourceFolder.absolutePath();
        return result;
    }
    const QDir communicationFolder(configuration.communicationFolder);
    if (!communicationFolder.exists()) {
        qCWarning(MediWinCBInstallerLogging).noquote()
            << "installADSwissEZuweisung called when local communication folder did not exist: "
                   + communicationFolder.absolutePath();
        return result;
    }

    namespace standard = constants::mediWinCB::configuration::standard;
    result.inputFolder = settleFolder(configuration.inputFolder, communicationFolder, standard::vumoInputFolderName(),
                                      "input", "");
    result.outputFolder = settleFolder(configuration.outputFolder, communicationFolder,
                                       standard::vumoOutputFolderName(), "output", "FATAL: ");
    if (result.outputFolder.isEmpty()) {
        qCWarning(MediWinCBInstallerLogging) << "Folder is required because .cto files copied must be modified to point at it.";
        return result;
    }

    // A configured output folder may be relative; the path written into the .cto files must not
    // depend on this process's working directory.
    const QString outputPath = QDir(result.outputFolder).absolutePath();
    for (const QString &name : constants::j4PluginMediWinCB::configuration::communicationFileCollection())
        installFile(sourceFolder, communicationFolder, name, outputPath);
    return result;
}

void MediWinCBInstaller::installFile(const QDir &sourceFolder, const QDir &destinationFolder, const QString &fileName,
                                     const QString &outputFolderPath)
{
    const QString source = sourceFolder.absoluteFilePath(fileName);
    const QString destination = destinationFolder.absoluteFilePath(fileName);
    if (!QFile::exists(source)) {
        qCWarning(MediWinCBInstallerLogging).noquote() << "Communication file" << quoted(fileName)
                                                       << "not found in expected location" << quoted(source) + '.';
        return;
    }
    // An existing file is never overwritten, so a .cto file already there keeps the output folder
    // written in it, even if another one has been settled since.
    if (QFile::exists(destination)) {
        qCDebug(MediWinCBInstallerLogging).noquote() << "Communication file" << quoted(fileName)
                                                     << "already exists in destination" << quoted(destination) + '.';
        return;
    }
    // Takes what follows the last dot, so "a.b.cto" gives "cto"; a name without a dot gives the
    // whole name. The comparisons below are case-sensitive, so "CTO" counts as an unexpected type.
    const QString suffix = fileName.split(QLatin1Char('.')).last();
    if (suffix == QLatin1String("cto")) {
        installCtoFile(source, destination, outputFolderPath);
        return;
    }
    if (suffix != QLatin1String("cti")) {
        qCWarning(MediWinCBInstallerLogging).noquote()
            << "Unexpected file type encountered for file" << fileName + QStringLiteral(". Installing it as a .cti file...");
    }
    // Reached by .cti files and, after the warning, by files of an unexpected type; both are
    // copied without additions.
    installCtiFile(source, destination);
}

// Copies the source and appends two lines, /OUD with the output folder and /ONA with the context
// file's name. The installed file therefore differs from its source and fits this machine only.
void MediWinCBInstaller::installCtoFile(const QString &sourceFilePath, const QString &destinationFilePath,
                                        const QString &outputFolderPath)
{
    QByteArray content;
    if (!readSource(sourceFilePath, &content))
        return;
    QString outputFolder = outputFolderPath;
    // Qt writes paths with forward slashes; C:/praxis/out becomes C:\praxis\out in the file.
    outputFolder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Nothing is put in front of /OUD, so the source must end with a line break or the entry joins
    // its last line. Passing both values to one arg() call keeps a "%2" inside the folder path
    // from being replaced. The added lines use the system's 8-bit encoding, while the source's
    // bytes stay as they were read.
    content += QStringLiteral("/OUD%1\n/ONA%2\n")
                   .arg(outputFolder, constants::j4PluginMediWinCB::communication::contextFileName())
                   .toLocal8Bit();
    writeDestination(destinationFilePath, content);
}

// Copies byte for byte, since no folder has to be entered here. An unreadable source leaves the
// destination untouched.
void MediWinCBInstaller::installCtiFile(const QString &sourceFilePath, const QString &destinationFilePath)
{
    QByteArray content;
    if (!readSource(sourceFilePath, &content))
        return;
    writeDestination(destinationFilePath, content);
}
