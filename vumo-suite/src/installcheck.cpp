/*
 * Puts in place what the application needs around it on the system: the log-in entry, the
 * privileged helper, the hosts line for the local service and the running service itself. Each
 * step looks first and acts on what it finds, so a repeated call is cheap when nothing is missing.
 * The log-in entry is a plain copy into the user's own configuration, while the hosts file and the
 * service unit go through writeSystemFile. Those last two steps rely on the helper, so
 * loadHelperDaemon belongs before them.
 */
#include "installcheck.h"

#include "logging.h"
#include "privilegedhelper.h"
#include "systemfile.h"

#include <etchostsfix.h>
#include <helpershared.h>
#include <orlaxe/system/servicehost.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

namespace {

const QString autostartFileName = QStringLiteral("ch.orlaxe.vumo.launchatlogin.desktop");

// A line names the alias when one of its blank-separated words before any
// "#" is the alias.
bool namesAlias(const QString &line, const QString &alias)
{
    return line.section(QLatin1Char('#'), 0, 0).split(QLatin1Char(' ')).contains(alias);
}

// Started from a build tree (scripts/run.sh): its log-in entry would name a
// command that is not installed, and its helper is a build artefact that must
// not become the system's root helper.
bool runsFromBuildTree()
{
    // Only the exact value "1" counts; an unset variable reads as an empty string and means an
    // installed run.
    return qEnvironmentVariable("VUMO_RUN_FROM_BUILD_TREE") == QLatin1String("1");
}

} // namespace

void loadAutostartAgent()
{
    qCDebug(mainLogging) << "Check autostart launch agent";
    if (runsFromBuildTree()) {
        qCInfo(mainLogging) << "Run from the build tree: no log-in entry is written.";
        return;
    }
    const QDir directory(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + QStringLiteral("/autostart"));
    // QFile::copy creates no folders, so the folder must exist before the copy below.
    if (!directory.exists())
        QDir().mkpath(directory.path());

    const QString destination = directory.absoluteFilePath(autostartFileName);
    // An entry that exists is left as it is, so changes the user made to it are kept.
    if (QFileInfo::exists(destination))
        return;
    qCDebug(mainLogging) << "LaunchAgent for autostart does not exist at:" << destination;

    const QString source = QDir(applicationRoot()).filePath(QStringLiteral("share/vumo/") + autostartFileName);
    if (!QFileInfo::exists(source)) {
        qCDebug(mainLogging) << "Cannot find file for launch agent:" << source;
        return;
    }
    qCDebug(mainLogging) << "Copy from:" << source;
    // A failed copy is only logged; the destination is then still missing, so the next call tries
    // again.
    if (QFile::copy(source, destination))
        qCDebug(mainLogging) << "Copied to:" << destination;
    else
        qCDebug(mainLogging) << "Cannot copy to:" << destination;
}

void loadHelperDaemon()
{
    const QString label = vumosuite::helperLabel();
    // This check comes before the one for the build tree, so a run from there still accepts a
    // helper that is already installed.
    if (isHelperInstalled(label)) {
        qCInfo(checkHelperDaemon) << "Helper tool is already installed.";
        return;
    }
    if (runsFromBuildTree()) {
        qCInfo(checkHelperDaemon) << "Run from the build tree: the helper is not installed.";
        return;
    }
    qCInfo(checkHelperDaemon) << "Helper not yet installed. Install now...";
    blessHelperWithLabel(label);
}

void fixHostsFile()
{
    qCInfo(checkHostFileLogging) << "Open /etc/hosts for read...";
    const QString path = EtcHostsFix::hostsFilePath();
    QFile file(path);
    // Without the present lines there is nothing to add to, so an unreadable file ends the step
    // with no write.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;

    const QString alias = orlaxe::system::serviceHostAlias();
    QStringList lines;
    bool present = false;
    QTextStream in(&file);
    // Without a fixed codec, Qt 5 decodes by the user's locale, and the lines handed on could
    // differ from those in the file.
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        present = present || namesAlias(line, alias);
        lines << line;
    }
    file.close();

    if (present) {
        qCInfo(checkHostFileLogging) << "Hosts file already maps the service's host alias.";
        return;
    }
    qCInfo(checkHostFileLogging) << "Hosts file does not map the service's host alias; the helper adds it.";
    // The new line goes last, and the lines read before it keep their order.
    lines << QStringLiteral("127.0.0.1 ") + alias;
    writeSystemFile(path, lines);
}

StartAnswer loadServiceDaemon(const QString &host, const QString &port, bool settingsChanged)
{
    const QString label = vumosuite::serviceLabel();
    qCInfo(checkServiceDaemon) << "Check system daemon:" << label;
    // Host and port serve only this log line; the calls below identify the service by its label.
    qCInfo(checkServiceDaemon) << "Configure service on" << QStringLiteral("%1:%2").arg(host, port);

    if (checkSystemDaemon(label)) {
        if (!settingsChanged) {
            qCInfo(checkServiceDaemon) << "System daemon is loaded and its settings are unchanged; not restarted.";
            return StartAnswer::Started;
        }
        qCInfo(checkServiceDaemon) << "System daemon is loaded. Restart it.";
        // None stays when the restart brings no answer, and it is then returned as Started,
        // because the service was found loaded just before.
        StartAnswer answer = StartAnswer::None;
        restartSystemDaemon(label, &answer);
        // Loaded, so it runs unless the administrator has just switched it off.
        return answer == StartAnswer::SwitchedOff || answer == StartAnswer::Refused ? answer : StartAnswer::Started;
    }
    // Asked only after the check for a loaded service, so a user the helper refuses still gets
    // Started when the service is already up.
    if (helperRefusedAccess()) {
        qCInfo(checkServiceDaemon) << "System daemon not checked: the privileged helper refused this user.";
        return StartAnswer::Refused;
    }

    // The unit comes with the application, its port fixed at 8743 as the library expects.
    qCInfo(checkServiceDaemon) << "Install" << label << "as System LaunchDaemon..";
    // The list is empty because no unit text is supplied from here.
    writeSystemFile(serviceUnitPath(), QStringList());
    qCInfo(checkServiceDaemon) << "Start system daemon:" << label;
    StartAnswer answer = StartAnswer::None;
    startSystemDaemon(label, nullptr, &answer);
    // The refusal may first show during the write or the start above, so it is asked for again and
    // outranks the answer.
    return helperRefusedAccess() ? StartAnswer::Refused : answer;
}
