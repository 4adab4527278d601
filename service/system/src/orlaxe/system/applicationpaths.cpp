#include "applicationpaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <vumo/installdefaults.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(osystemApplicationPathsLogging, "ch.orlaxe.system.applicationpaths")

namespace orlaxe {
namespace system {
namespace {

const char *const invalidLocation = "Invalid location has been given while requesting an application's path.";
const char *const invalidScope = "Invalid scope has been given while requesting an application's path.";

QString getMacAppDataLocation()
{
    return QStringLiteral("Library") + QDir::separator() + QStringLiteral("Application Support");
}

bool isValidLocation(int location)
{
    return location >= ApplicationPaths::ConfigurationLocation && location <= ApplicationPaths::UpdateLocation;
}

QString overrideKey(ApplicationPaths::StandardLocation location)
{
    switch (location) {
    case ApplicationPaths::ConfigurationLocation: return QStringLiteral("ch.orlaxe.system/path.configuration");
    case ApplicationPaths::LoggingLocation: return QStringLiteral("ch.orlaxe.system/path.logging");
    case ApplicationPaths::RuntimeLocation: return QStringLiteral("ch.orlaxe.system/path.runtime");
    case ApplicationPaths::UpdateLocation: return QStringLiteral("ch.orlaxe.system/path.update");
    }
    return QString();
}

QString directoryName(ApplicationPaths::StandardLocation location)
{
    switch (location) {
    case ApplicationPaths::ConfigurationLocation: return QStringLiteral("configuration");
    case ApplicationPaths::LoggingLocation: return QStringLiteral("logging");
    case ApplicationPaths::RuntimeLocation: return QStringLiteral("runtime");
    case ApplicationPaths::UpdateLocation: return QStringLiteral("update");
    }
    return QString();
}

} // namespace

QString ApplicationPaths::systemRoot()
{
    const QString root = qEnvironmentVariable("OX_SYSTEM_ROOT");
    return root.isEmpty() ? QString::fromUtf8(vumo::installdefaults::systemRoot) : root;
}

QDir ApplicationPaths::getApplicationPaths(QSettings::Scope scope, StandardLocation location)
{
    // Relative on purpose: resolved against the working directory.
    QSettings pathSettings(QCoreApplication::applicationName() + QStringLiteral(".ini"), QSettings::IniFormat);

    if (!isValidLocation(location))
        throw std::runtime_error(invalidLocation);

    const QVariant configured = pathSettings.value(overrideKey(location));
    if (configured.isValid() && !configured.isNull() && !configured.toString().isEmpty()) {
        const QString path = configured.toString();
        const QFileInfo info(path);
        if (!info.exists() || !info.isDir())
            qCWarning(osystemApplicationPathsLogging) << "Configured path for location does not exist.";
        return QDir(path);
    }
    return getPlatformApplicationPaths(scope, location);
}

QDir ApplicationPaths::getPlatformApplicationPaths(QSettings::Scope scope, StandardLocation location)
{
    QString path;
    if (scope == QSettings::UserScope)
        path = QStandardPaths::standardLocations(QStandardPaths::HomeLocation).value(0);
    else if (scope == QSettings::SystemScope)
        path = systemRoot();
    else
        throw std::runtime_error(invalidScope);

    const QString sep = QDir::separator();
    path += sep + getMacAppDataLocation();
    path += sep + QCoreApplication::organizationName();
    path += sep + QCoreApplication::applicationName();

    if (!isValidLocation(location))
        throw std::runtime_error(invalidLocation);
    path += sep + directoryName(location);

    return QDir(QDir::cleanPath(path));
}

QDir ApplicationPaths::getApplicationRoot()
{
    QDir dir(QCoreApplication::applicationDirPath());
    if (dir.dirName() == QLatin1String("bin"))
        dir.cdUp();
    return dir;
}

QDir ApplicationPaths::getExternalRoot(const QString &name)
{
    QDir dir = getApplicationRoot();
    const bool intoThirdParty = dir.cd(QStringLiteral("3rd-party"));
    const bool intoName = dir.cd(name);
    if (!intoThirdParty || !intoName)
        qCWarning(osystemApplicationPathsLogging) << "Cannot find external program root dir.";
    return dir;
}

QString ApplicationPaths::getExternalExecutable(const QString &name)
{
    QDir root = getExternalRoot(name);
    QStringList candidates;
    candidates << root.path();
    root.cd(QStringLiteral("bin"));
    candidates << root.path();

    QString found = QStandardPaths::findExecutable(name, candidates);
    if (!found.isEmpty())
        return found;

    qCDebug(osystemApplicationPathsLogging) << "Could not find embedded" << name << " in " << candidates;
    found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        qCDebug(osystemApplicationPathsLogging) << "Fallback to system binary: " << found;
    else
        qCDebug(osystemApplicationPathsLogging) << "No openSSL implementation found.";
    return found;
}

} // namespace system
} // namespace orlaxe
