/*
 * Routes writes to system files by destination path to requests of the privileged helper, and
 * finds the application's own resources below one root directory. The caller's lines never reach
 * the helper; they are only counted for the log. The resource and settings paths and the bundle
 * file name all build on the same root, so the environment override moves them together.
 */
#include "systemfile.h"

#include "logging.h"
#include "privilegedhelper.h"

#include <etchostsfix.h>
#include <helpershared.h>
#include <orlaxe/system/applicationpaths.h>

#include <QDir>
#include <QFile>

namespace {

// Compares text only, without touching the disk: "/etc//hosts" equals "/etc/hosts", but a symbolic
// link to it does not.
bool samePath(const QString &a, const QString &b)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(a)) == QDir::cleanPath(QDir::fromNativeSeparators(b));
}

} // namespace

QString applicationRoot()
{
    const QString configured = qEnvironmentVariable("VUMO_APPLICATION_ROOT");
    // A variable set to an empty value counts as unset.
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return orlaxe::system::ApplicationPaths::getApplicationRoot().absolutePath();
}

bool writeSystemFile(const QString &path, const QStringList &lines)
{
    // Only the settings file branch can set this, so a hosts file repair returns false even when
    // the helper answered.
    bool changed = false;
    qCDebug(writeSystemFileLogging).noquote() << "Write through the privileged helper:" << path;
    if (samePath(path, EtcHostsFix::hostsFilePath())) {
        qCDebug(writeSystemFileLogging) << "The helper adds the host alias itself;" << lines.size() << "lines not used.";
        const HelperAnswer answer = sendHelperCommand(vumosuite::protocol::fixHostsFile(), QString());
        if (answer.answered)
            qCInfo(writeSystemFileLogging) << "Helper reply:" << answer.reply.value(QLatin1String("reply")).toString();
    } else if (samePath(path, vumosuite::serviceSettingsFilePath())) {
        qCDebug(writeSystemFileLogging) << "The helper completes the settings file from its own copy;" << lines.size()
                                        << "lines not used.";
        createApplicationSupportDirectory(&changed);
    } else if (samePath(path, serviceUnitPath())) {
        qCInfo(writeSystemFileLogging).noquote()
            << "The service's unit is installed with the application; nothing to write:" << path;
    } else {
        qCCritical(writeSystemFileLogging).noquote() << "Refusing to write a system file the helper does not manage:"
                                                     << path;
    }
    return changed;
}

QStringList readBundleResourceFile(const QString &name)
{
    QFile file(QDir(applicationRoot()).filePath(QStringLiteral("share/vumo/") + name));
    // Opened without text mode, so "\r" stays at the end of lines from a file with Windows line
    // ends; "a\n" gives "a" and an empty last entry.
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    return text.split(QLatin1Char('\n'));
}

QString installSettingsFilePath()
{
    return QDir(applicationRoot()).filePath(QStringLiteral("share/vumo/VumoUI-install.ini"));
}

QString qGetBundleIdentifier()
{
    return QStringLiteral("ch.orlaxe.vumo");
}

QString qGetBundleFileName()
{
    return applicationRoot();
}

std::string getBundleIdentifier()
{
    return qGetBundleIdentifier().toStdString();
}

std::string getBundleFileName()
{
    // The result is UTF-8, whatever the locale's encoding of file names.
    return qGetBundleFileName().toStdString();
}

void logAuthorizationStatus(int status, const QString &text)
{
    if (status == 127)
        qCCritical(checkHelperLogging).noquote().nospace() << "Authorization denied: " << text;
    else if (status == 126)
        qCCritical(checkHelperLogging).noquote().nospace() << "Authorization canceled: " << text;
    else
        qCDebug(checkHelperLogging).noquote().nospace() << "Error during authorization: " << text;
}
