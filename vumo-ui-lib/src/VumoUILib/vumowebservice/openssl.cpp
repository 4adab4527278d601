#include "openssl.h"

#include <orlaxe/system/applicationpaths.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

Q_LOGGING_CATEGORY(toolOpenSslLogging, "ch.orlaxe.vumo.vumoui.vumowebservice.openssl")

namespace {

const char csrConfigName[] = "csr.txt";

// True when the file can be used; otherwise says why not.
bool usableConfig(const QFileInfo &file, const QString &shownPath)
{
    if (!file.exists()) {
        qCWarning(toolOpenSslLogging) << "File" << shownPath << "does not exist.";
        return false;
    }
    if (!file.isReadable()) {
        qCWarning(toolOpenSslLogging) << "Found" << shownPath << "but could not read it.";
        return false;
    }
    return true;
}

} // namespace

bool OpenSsl::setupProcess(QProcess &process)
{
    if (process.program().isEmpty()) {
        const QString program = orlaxe::system::ApplicationPaths::getExternalExecutable(QStringLiteral("openssl"));
        const QFileInfo info(program);
        if (!program.isEmpty() && info.exists() && info.isExecutable())
            process.setProgram(program);
    }
    process.setWorkingDirectory(QCoreApplication::applicationDirPath());
    return !process.program().isEmpty();
}

QString OpenSsl::findCsrConfig()
{
    try {
        const QString bundled = orlaxe::system::ApplicationPaths::getExternalRoot(QStringLiteral("openssl")).path()
            + QStringLiteral("/etc/") + QLatin1String(csrConfigName);
        if (usableConfig(QFileInfo(bundled), bundled))
            return QFileInfo(bundled).absoluteFilePath();
    } catch (const std::runtime_error &) {
        // Fall through to the file in the current directory.
    }

    // The tool runs in the application's directory, not in ours: hand it the
    // absolute path of the file that was checked.
    const QFileInfo local{QLatin1String(csrConfigName)};
    if (usableConfig(local, QLatin1String(csrConfigName)))
        return local.absoluteFilePath();
    return QString();
}
