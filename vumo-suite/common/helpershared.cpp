#include "helpershared.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include <orlaxe/system/applicationpaths.h>
#include <vumo/installdefaults.h>

#include <grp.h>
#include <pwd.h>

#include <vector>

namespace vumosuite {
namespace {

QString fromEnvironment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString underRoot(const QString &root, const QString &path)
{
    return QDir::cleanPath(root + QLatin1Char('/') + path);
}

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
    return serviceSettingsFilePath(systemRoot());
}

QString serviceSettingsFilePath(const QString &systemRoot)
{
    return underRoot(systemRoot, serviceSettingsRelativePath());
}

QString helperGroup()
{
    return QStringLiteral("vumo");
}

QList<gid_t> databaseGroups(uid_t uid)
{
    QList<gid_t> groups;
    std::vector<char> buffer(16384);
    struct passwd user = {};
    struct passwd *found = nullptr;
    if (getpwuid_r(uid, &user, buffer.data(), buffer.size(), &found) != 0 || !found)
        return groups;
    std::vector<gid_t> list(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        int count = int(list.size());
        if (getgrouplist(found->pw_name, found->pw_gid, list.data(), &count) >= 0) {
            for (int i = 0; i < count; ++i)
                groups << list[std::size_t(i)];
            return groups;
        }
        // Too small: count says how many there are.
        list.resize(std::size_t(qMax(count, int(list.size()) * 2)));
    }
    groups << found->pw_gid;
    return groups;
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
