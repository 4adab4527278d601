#include "helpershared.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include <orlaxe/system/applicationpaths.h>
#include <vumo/installdefaults.h>

namespace vumosuite {
namespace {

QString fromEnvironment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QString underRoot(const QString &root, const QString &path)
{
    return QDir::cleanPath(root + QLatin1Char('/') + path);
}

} // namespace

QString helperLabel()
{
    return QStringLiteral("ch.orlaxe.vumo.helper");
}

QString serviceLabel()
{
    return QStringLiteral("ch.orlaxe.vumo.j4.launchd");
}

QString helperSocketPath()
{
    return fromEnvironment("VUMO_HELPER_SOCKET", QStringLiteral("/run/%1.sock").arg(helperLabel()));
}

QString serviceManagerCommand()
{
    return fromEnvironment("VUMO_SERVICE_MANAGER", QStringLiteral("systemctl"));
}

QString helperInstallRoot()
{
    return fromEnvironment("VUMO_HELPER_INSTALL_ROOT", QStringLiteral("/"));
}

QString installedHelperSystemPath()
{
    return QString::fromUtf8(vumo::installdefaults::helperExecutable);
}

QString systemRoot()
{
    return orlaxe::system::ApplicationPaths::systemRoot();
}

QString serviceSettingsRelativePath()
{
    return QStringLiteral("Library/Application Support/Orlaxe/Vumo-Service/configuration/Vumo-Service.ini");
}

QString serviceSettingsFilePath()
{
    return underRoot(systemRoot(), serviceSettingsRelativePath());
}

QString helperGroup()
{
    return QStringLiteral("vumo");
}

QList<RequiredSettings> requiredServiceSettings()
{
    return {
        {QStringLiteral("ch.orlaxe.vumo-service.veka"),
         {QStringLiteral("user"), QStringLiteral("password"), QStringLiteral("language"), QStringLiteral("url")}},
        {QStringLiteral("ch.orlaxe.vumo.webservice"), {QStringLiteral("url")}},
    };
}

QStringList missingServiceSettings(const QSettings &settings)
{
    QStringList missing;
    for (const RequiredSettings &required : requiredServiceSettings()) {
        for (const QString &key : required.keys) {
            const QString name = required.group + QLatin1Char('/') + key;
            const QVariant value = settings.value(name);
            if (!value.isValid() || value.toString().isEmpty())
                missing << name;
        }
    }
    return missing;
}

CommandResult runCommand(const QString &program, const QStringList &arguments, int timeoutMs)
{
    CommandResult result;
    const QDeadlineTimer deadline(timeoutMs);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(int(deadline.remainingTime()))) {
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(int(deadline.remainingTime()))) {
        result.errorText = process.errorString();
        process.kill();
        process.waitForFinished(-1);
        result.output = process.readAll();
        return result;
    }
    result.output = process.readAll();
    if (process.exitStatus() == QProcess::NormalExit) {
        result.finished = true;
        result.exitCode = process.exitCode();
    } else {
        result.errorText = process.errorString();
    }
    return result;
}

} // namespace vumosuite
