#include "helpercommands.h"

#include "servicesettingsrepair.h"

#include <etchostsfix.h>
#include <helperreplies.h>
#include <helpershared.h>

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(helperLogging)

using namespace vumosuite;

namespace {

constexpr int maximumOutput = 16 * 1024;

HelperWork runServiceManager(const QStringList &arguments, const QString &succeeded, const QString &failed,
                              const QString &startLimitUnit = QString())
{
    HelperWork work;
    work.immediate = false;
    work.call = {arguments, succeeded, failed, startLimitUnit};
    return work;
}

HelperWork now(const HelperReply &reply)
{
    HelperWork work;
    work.reply = reply;
    return work;
}

bool isKnownRequest(const QString &request)
{
    using namespace protocol;
    return request == checkSystemDaemon() || request == startSystemDaemon() || request == restartSystemDaemon()
        || request == createApplicationSupportDir() || request == fixHostsFile()
        || request == protocol::checkServiceSettings();
}

} // namespace

QString escapedForLog(const QString &text)
{
    constexpr int maximumLength = 80;
    QString escaped = QStringLiteral("\"");
    for (const QChar character : text.left(maximumLength)) {
        const ushort code = character.unicode();
        if (code == '\\' || code == '"')
            escaped += QLatin1Char('\\') + character;
        else if (code >= 0x20 && code < 0x7f)
            escaped += character;
        else if (code == '\n')
            escaped += QStringLiteral("\\n");
        else if (code == '\r')
            escaped += QStringLiteral("\\r");
        else if (code == '\t')
            escaped += QStringLiteral("\\t");
        else
            escaped += QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
    }
    escaped += QLatin1Char('"');
    if (text.size() > maximumLength)
        escaped += QStringLiteral("...");
    return escaped;
}

QString requestForLog(const QString &request)
{
    return isKnownRequest(request) ? request : QStringLiteral("unknown ") + escapedForLog(request);
}

QString argumentForLog(const QString &argument)
{
    return argument.isEmpty() || argument == serviceLabel() ? argument : escapedForLog(argument);
}

HelperReply serviceManagerReply(const ServiceManagerCall &call, bool finished, int exitCode, const QByteArray &output,
                                const QString &errorText)
{
    HelperReply reply;
    reply.output = QString::fromLocal8Bit(output.left(maximumOutput)).trimmed();
    if (!finished) {
        reply.reply = replies::serviceManagerIncomplete().arg(errorText);
        return reply;
    }
    reply.success = exitCode == 0;
    reply.reply = reply.success ? call.succeeded : call.failed;
    return reply;
}

HelperWork planHelperCommand(const QString &request, const QString &argument)
{
    using namespace protocol;
    const bool serviceCommand = request == checkSystemDaemon() || request == startSystemDaemon()
        || request == restartSystemDaemon();
    if (serviceCommand) {
        if (argument != serviceLabel())
            return now({replies::unknownServiceLabel(), QString(), false});
        const QString socketUnit = serviceLabel() + QStringLiteral(".socket");
        const QString serviceUnit = serviceLabel() + QStringLiteral(".service");
        if (request == checkSystemDaemon())
            return runServiceManager({QStringLiteral("is-active"), QStringLiteral("--quiet"), socketUnit},
                                     replies::serviceLoaded().arg(serviceLabel()),
                                     replies::serviceNotLoaded().arg(serviceLabel()));
        if (request == startSystemDaemon())
            return runServiceManager({QStringLiteral("enable"), QStringLiteral("--now"), socketUnit},
                                     replies::serviceStarted().arg(serviceLabel()),
                                     replies::serviceNotStarted().arg(serviceLabel()));
        return runServiceManager({QStringLiteral("restart"), serviceUnit},
                                 replies::serviceRestarted().arg(serviceLabel()),
                                 replies::serviceNotRestarted().arg(serviceLabel()), serviceUnit);
    }
    if (request == createApplicationSupportDir())
        return now(repairServiceSettings());
    if (request == protocol::checkServiceSettings())
        return now(::checkServiceSettings());
    if (request == fixHostsFile()) {
        const bool fixed = EtcHostsFix::perform();
        return now({fixed ? replies::hostsFileCorrect() : replies::hostsFileNotRepaired(),
                    EtcHostsFix::hostsFilePath(), fixed});
    }
    return now({replies::unknownRequest(), QString(), false});
}
