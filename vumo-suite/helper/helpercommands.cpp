/*
 * Turns a peer's request into work, and the outcome into a reply and log lines. planHelperCommand
 * either finishes the work itself and returns a ready reply with notes, or only describes a
 * service-manager call, which the server hands to its queue. serviceManagerReply words the result
 * of such a call, and shownValue, isSwitchedOff and failureReason read what systemctl and the
 * journal print about a unit. The functions keep no state of their own between calls; the
 * once-a-minute counting lives in the PeerLog passed in.
 */
#include "helpercommands.h"

#include "helpersettings.h"
#include "peerlog.h"
#include "servicesettingsrepair.h"

#include <etchostsfix.h>
#include <helperreplies.h>
#include <helpershared.h>

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(helperLogging)

using namespace vumosuite;

namespace {

constexpr int maximumOutput = 16 * 1024;

// Runs nothing: it fills in the call, and clearing `immediate` makes the server submit it to the
// queue instead of answering from `reply`, which stays empty.
HelperWork runServiceManager(const QStringList &arguments, const QString &succeeded, const QString &failed,
                              const QString &startLimitUnit = QString())
{
    HelperWork work;
    work.immediate = false;
    work.call.arguments = arguments;
    work.call.succeeded = succeeded;
    work.call.failed = failed;
    work.call.startLimitUnit = startLimitUnit;
    return work;
}

HelperWork now(const HelperReply &reply)
{
    HelperWork work;
    work.reply = reply;
    return work;
}

// Affects log text only; planHelperCommand compares the names again itself. A command added there
// but not here would run and still be logged as unknown.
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
    // Outside the quotes, so the mark cannot be taken for dots the peer sent.
    if (text.size() > maximumLength)
        escaped += QStringLiteral("...");
    return escaped;
}

QString requestForLog(const QString &request)
{
    return isKnownRequest(request) ? request : QStringLiteral("unknown ") + escapedForLog(request);
}

// The server builds its log key from this. Made-up names such as "a" and "b" from uid 1000 share
// the key "Request unknown from uid 1000", so a peer cannot get a fresh line by inventing names.
QString requestKindForLog(const QString &request)
{
    return isKnownRequest(request) ? request : QStringLiteral("unknown");
}

void logReply(PeerLog &log, const HelperReply &reply)
{
    const QString text = QStringLiteral("Reply: %1 success: %2")
                             .arg(reply.reply, reply.success ? QStringLiteral("true") : QStringLiteral("false"));
    log.note(text, PeerLog::Level::Info, text, QStringLiteral("said once a minute for this reply"));
}

void logNotes(PeerLog &log, uid_t uid, const QList<WorkNote> &notes)
{
    const QString user = QString::number(uid);
    for (const WorkNote &note : notes) {
        if (note.type == QtDebugMsg) {
            const auto category = note.category ? note.category : &helperLogging;
            qCDebug(category).noquote() << note.text;
            continue;
        }
        const PeerLog::Level level = note.type == QtInfoMsg ? PeerLog::Level::Info
            : note.type == QtWarningMsg                     ? PeerLog::Level::Warning
                                                            : PeerLog::Level::Critical;
        // One pass: a "%2" in the text stays as it is.
        log.note(QStringLiteral("%1 for uid %2").arg(note.text, user), level, note.text,
                 QStringLiteral("for uid %1; said once a minute for this user").arg(user));
    }
}

QString argumentForLog(const QString &argument)
{
    return argument.isEmpty() || argument == serviceLabel() ? argument : escapedForLog(argument);
}

HelperReply serviceManagerReply(const ServiceManagerCall &call, bool finished, int exitCode, const QByteArray &output,
                                const QString &errorText)
{
    HelperReply reply;
    // The output is kept for an unfinished call too, while the exit code is then ignored and
    // `success` stays false.
    reply.output = QString::fromLocal8Bit(output.left(maximumOutput)).trimmed();
    if (!finished) {
        reply.reply = replies::serviceManagerIncomplete().arg(errorText);
        return reply;
    }
    reply.success = exitCode == 0;
    reply.reply = reply.success ? call.succeeded : call.failed;
    return reply;
}

QString shownValue(const QByteArray &output, const QString &name)
{
    // The "=" belongs to the prefix: "Result" matches "Result=exit-code" and gives "exit-code",
    // but does not match "ResultX=1". A missing line and an empty value both give an empty string.
    const QString prefix = name + QLatin1Char('=');
    for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return QString();
}

QString failureReason(const QString &unit, const QByteArray &journal, const QString &result)
{
    constexpr int maximumLength = 300;
    QString reason;
    for (const QString &line : QString::fromUtf8(journal).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            reason = line.trimmed();
            break;
        }
    }
    // "success" explains no failure, so it leaves the reason empty. With unit a.socket and result
    // "resources" the text is "a.socket: Failed with result 'resources'."
    if (reason.isEmpty() && !result.isEmpty() && result != QLatin1String("success"))
        reason = QStringLiteral("%1: Failed with result '%2'.").arg(unit, result);
    // It goes into the replies and the logs of others: one line, nothing
    // that a terminal or a log reader would take for more.
    QString escaped;
    for (const QChar character : reason.left(maximumLength)) {
        if (character.isPrint() && character != QLatin1Char('\\') && character.category() != QChar::Separator_Line
            && character.category() != QChar::Separator_Paragraph)
            escaped += character;
        else
            escaped += QStringLiteral("\\u%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
    }
    if (reason.size() > maximumLength)
        escaped += QStringLiteral("...");
    return escaped;
}

bool isSwitchedOff(const QByteArray &isEnabledOutput, QString *state)
{
    // Only the first line counts, and it must match a word exactly; "enabled", "static" or empty
    // output mean not switched off, and `state` is then left untouched.
    const QString first = QString::fromUtf8(isEnabledOutput).section(QLatin1Char('\n'), 0, 0).trimmed();
    static const QStringList off{QStringLiteral("disabled"), QStringLiteral("masked"), QStringLiteral("masked-runtime")};
    if (!off.contains(first))
        return false;
    if (state)
        *state = first;
    return true;
}

HelperReply withReason(HelperReply reply, const QString &reason)
{
    if (!reason.isEmpty())
        reply.reply += QLatin1Char(' ') + reason;
    return reply;
}

HelperWork planHelperCommand(const QString &request, const QString &argument, const HelperSettings &settings)
{
    using namespace protocol;
    const bool serviceCommand = request == checkSystemDaemon() || request == startSystemDaemon()
        || request == restartSystemDaemon();
    if (serviceCommand) {
        if (argument != serviceLabel())
            return now({replies::unknownServiceLabel(), QString(), false});
        const QString socketUnit = serviceLabel() + QStringLiteral(".socket");
        const QString serviceUnit = serviceLabel() + QStringLiteral(".service");
        // is-active exits with 0 only for an active unit, which serviceManagerReply turns into
        // success. The socket is asked, so an idle service whose socket listens counts as loaded.
        if (request == checkSystemDaemon())
            return runServiceManager({QStringLiteral("is-active"), QStringLiteral("--quiet"), socketUnit},
                                     replies::serviceLoaded().arg(serviceLabel()),
                                     replies::serviceNotLoaded().arg(serviceLabel()));
        if (request == startSystemDaemon()) {
            // Only a start: enabling is the package's, and each enable
            // reloads the whole service manager. Starts are spaced by the
            // socket's start limit, for all users together.
            HelperWork work = runServiceManager({QStringLiteral("start"), socketUnit},
                                                replies::serviceStarted().arg(serviceLabel()),
                                                replies::serviceNotStarted().arg(serviceLabel()), socketUnit);
            // systemctl says only "Job failed."; the port's fault is in the journal.
            work.call.reasonUnit = socketUnit;
            work.call.enabledUnit = socketUnit;
            // Only the first placeholder is settled here: the second argument is a literal "%1",
            // put in so that the unit's state can replace it once it has been read.
            work.call.switchedOff = replies::serviceSwitchedOff().arg(serviceLabel(), QStringLiteral("%1"));
            // A socket that listens already needs no start: answered at
            // once, without waiting behind other users' restarts.
            work.call.activeUnit = socketUnit;
            work.call.alreadyRunning = replies::serviceAlreadyRunning().arg(serviceLabel());
            return work;
        }
        // A restart of a running service only: one that is not running
        // starts on its socket's next connection, if the administrator left
        // that on. Restarts share the starts' spacing.
        HelperWork work = runServiceManager({QStringLiteral("try-restart"), serviceUnit},
                                            replies::serviceRestarted().arg(serviceLabel()),
                                            replies::serviceNotRestarted().arg(serviceLabel()), serviceUnit);
        work.call.enabledUnit = socketUnit;
        work.call.switchedOff = replies::serviceSwitchedOff().arg(serviceLabel(), QStringLiteral("%1"));
        // systemctl's try-restart also exits with 0 when the unit is not running and nothing was
        // done; without this check the reply would claim a restart.
        work.call.runningUnit = serviceUnit;
        work.call.notRunning = replies::serviceNotRunning().arg(serviceLabel());
        return work;
    }
    // This and the two requests below ignore the argument and stay immediate: the file work is
    // over when the plan is returned.
    if (request == createApplicationSupportDir()) {
        HelperWork work;
        work.reply = repairServiceSettings(settings.systemRoot, &work.notes);
        return work;
    }
    if (request == protocol::checkServiceSettings()) {
        HelperWork work;
        // The leading :: picks the function that does the check; the protocol function of the same
        // name only gives the request's name.
        work.reply = ::checkServiceSettings(settings.systemRoot, &work.notes);
        return work;
    }
    if (request == fixHostsFile()) {
        const EtcHostsFix::Outcome outcome = EtcHostsFix::repair(settings.hostsFile);
        HelperWork work = now({outcome.mapped ? replies::hostsFileCorrect() : replies::hostsFileNotRepaired(),
                               settings.hostsFile, outcome.mapped});
        for (const EtcHostsFix::Note &note : outcome.notes)
            work.notes.append({note.type, note.text, &etcHostsFixLogging});
        return work;
    }
    return now({replies::unknownRequest(), QString(), false});
}
