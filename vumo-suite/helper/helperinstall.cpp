/*
 * Installs the running executable as the helper under the install root, adds its two systemd units
 * and has the service manager load them and listen on the socket. The steps run in a fixed order,
 * checks first, then files, then service-manager calls, and the first failure is logged and ends
 * the run with 1. Nothing is rolled back: files written by earlier steps stay, and running it
 * again replaces them.
 */
#include "helperinstall.h"

#include "helpersettings.h"

#include <helpershared.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(helperLogging)

using namespace vumosuite;

namespace {

// QSaveFile writes a temporary file and renames it over the path on commit, so a reader sees the
// old file or the new one whole, and a helper still running from the old copy keeps it. The mode
// is set before the rename, the owner only after it, so false can also mean that the new file is
// already in place.
bool writeRootFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions)
        || file.write(content) != content.size() || !file.commit())
        return false;
    return ::chown(QFile::encodeName(path).constData(), 0, 0) == 0;
}

QByteArray resource(const QString &name)
{
    QFile file(QStringLiteral(":/vumo-helper/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool serviceManager(const QString &program, const QStringList &arguments)
{
    const CommandResult result = runCommand(program, arguments, serviceManagerTimeoutMs);
    if (result.finished && result.exitCode == 0)
        return true;
    qCCritical(helperLogging).noquote() << program << arguments.join(QLatin1Char(' ')) << "failed:"
                                        << (result.finished ? QString::fromLocal8Bit(result.output).trimmed()
                                                            : result.errorText);
    return false;
}

} // namespace

int installHelper(int source, const HelperSettings &settings)
{
    if (geteuid() != 0) {
        qCCritical(helperLogging) << "Installing the helper needs root.";
        return 1;
    }

    const QString sourcePath = QCoreApplication::applicationFilePath();
    const QString destination = underRoot(settings.installRoot, installedHelperSystemPath());
    struct stat status = {};
    // Checks the open descriptor, not the path: what is tested here is the very file read below.
    // sourcePath serves messages only.
    if (source < 0 || ::fstat(source, &status) != 0 || !S_ISREG(status.st_mode)) {
        qCCritical(helperLogging).noquote() << "Cannot read" << sourcePath;
        return 1;
    }
    // Whoever may change the file would choose what runs as root.
    if (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH))) {
        // Mode 0775 ends here for its group write bit even when root owns the file; 0755 passes.
        qCCritical(helperLogging).noquote()
            << "Refusing to install" << sourcePath << "as the helper: it must be owned by root and writable by no one else.";
        return 1;
    }
    QFile self;
    // The descriptor's offset may not be at the start, hence the seek; DontCloseHandle leaves
    // closing it to the caller.
    if (!self.open(source, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !self.seek(0)) {
        qCCritical(helperLogging).noquote() << "Cannot read" << sourcePath;
        return 1;
    }
    const QFileDevice::Permissions executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    if (!writeRootFile(destination, self.readAll(), executable)) {
        qCCritical(helperLogging).noquote() << "Cannot install the helper at" << destination;
        return 1;
    }
    qCInfo(helperLogging).noquote() << "Installed" << destination;

    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::ReadOther;
    const QString socketUnit = helperLabel() + QStringLiteral(".socket");
    const QString serviceUnit = helperLabel() + QStringLiteral(".service");
    const QByteArray service = resource(serviceUnit);
    const QDir units(underRoot(settings.installRoot, QStringLiteral("/etc/systemd/system")));
    if (!writeRootFile(units.filePath(socketUnit), resource(socketUnit), readable)
        || !writeRootFile(units.filePath(serviceUnit), service, readable)) {
        qCCritical(helperLogging).noquote() << "Cannot install the units in" << units.path();
        return 1;
    }
    qCInfo(helperLogging).noquote() << "Installed the units in" << units.path();

    // A helper still running from the old copy is stopped; the socket starts the new one.
    const QString program = settings.serviceManager;
    // The reload comes first because systemd must know the units before it can stop or enable
    // them; on a first installation the stop would otherwise fail on an unknown unit. A failed
    // call keeps the later ones from running.
    const bool enabled = serviceManager(program, {QStringLiteral("daemon-reload")})
        && serviceManager(program, {QStringLiteral("stop"), serviceUnit})
        && serviceManager(program, {QStringLiteral("enable"), QStringLiteral("--now"), socketUnit});
    return enabled ? 0 : 1;
}
