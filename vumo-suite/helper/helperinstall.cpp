#include "helperinstall.h"

#include <helpershared.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(helperLogging)

using namespace vumosuite;

namespace {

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

bool serviceManager(const QStringList &arguments)
{
    const CommandResult result = runCommand(serviceManagerCommand(), arguments, serviceManagerTimeoutMs);
    if (result.finished && result.exitCode == 0)
        return true;
    qCCritical(helperLogging).noquote() << serviceManagerCommand() << arguments.join(QLatin1Char(' ')) << "failed:"
                                        << (result.finished ? QString::fromLocal8Bit(result.output).trimmed()
                                                            : result.errorText);
    return false;
}

} // namespace

int installHelper()
{
    if (geteuid() != 0) {
        qCCritical(helperLogging) << "Installing the helper needs root.";
        return 1;
    }

    const QString source = QCoreApplication::applicationFilePath();
    const QString destination = installedHelperPath();
    QFile self(source);
    if (!self.open(QIODevice::ReadOnly)) {
        qCCritical(helperLogging).noquote() << "Cannot read" << source;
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
    const QByteArray service = resource(serviceUnit + QStringLiteral(".in"))
                                   .replace("@HELPER_PATH@", installedHelperSystemPath().toUtf8());
    const QDir units(helperUnitDirectory());
    if (!writeRootFile(units.filePath(socketUnit), resource(socketUnit), readable)
        || !writeRootFile(units.filePath(serviceUnit), service, readable)) {
        qCCritical(helperLogging).noquote() << "Cannot install the units in" << units.path();
        return 1;
    }
    qCInfo(helperLogging).noquote() << "Installed the units in" << units.path();

    // A helper still running from the old copy is stopped; the socket starts the new one.
    const bool enabled = serviceManager({QStringLiteral("daemon-reload")})
        && serviceManager({QStringLiteral("stop"), serviceUnit})
        && serviceManager({QStringLiteral("enable"), QStringLiteral("--now"), socketUnit});
    return enabled ? 0 : 1;
}
