/*
 * Talks to the privileged helper over a local socket, one JSON object per line in each direction,
 * and works out whether the installed helper is current or must be installed again. A blocking
 * command passes through sendHelperCommand: requestFor builds the request, exchange sends it and
 * waits, answerOf notes refusals, and logAnswer hands the success flag and the reply text back to
 * the caller. startSystemDaemonAsync takes the same path with exchangeAsync on the event loop.
 * Each exchange opens a connection of its own and drops it at the end. What lasts between requests
 * is the flag refusedAccess, which has no lock and follows the latest reply that went through
 * answerOf.
 */
#include "privilegedhelper.h"

#include "logging.h"
#include "systemfile.h"

#include <helperreplies.h>
#include <helpershared.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>
#include <QVersionNumber>

#include <memory>
#include <vector>

#include <cerrno>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vumosuite;

namespace {

// A hung helper must not freeze start-up: connecting and a quick answer take
// at most this long...
constexpr int helperTimeoutMs = 10000;
// ...while an answer waits as long as the helper lets its service manager run.
constexpr int helperReplyTimeoutMs = serviceManagerTimeoutMs + 5000;

// Invalid means that no connection came about. Interrupted covers whatever goes wrong after that:
// an early close, a time-out, too much data, or a line that is no JSON object.
enum class Outcome { Reply, Invalid, Interrupted };

struct Exchange
{
    // Starts as a failure, so a result nobody filled in cannot pass for an answer.
    Outcome outcome = Outcome::Invalid;
    QJsonObject reply;
};

// Only the helper's own label has a socket.
QString socketForLabel(const QString &label)
{
    return label == helperLabel() ? helperSocketPath() : QString();
}

// Compact JSON holds no raw line break, since those inside strings are escaped, so the added
// newline marks the end of the message and nothing else.
QByteArray encode(const QJsonObject &request)
{
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

// Reads up to the first newline and ignores what follows it. Without a newline the message is
// still incomplete and the result is false, with `reply` left as it was; testHelperConnection
// relies on this to try again as more bytes arrive.
bool parseReply(const QByteArray &data, QJsonObject *reply)
{
    const int end = data.indexOf('\n');
    if (end < 0)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.left(end), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *reply = document.object();
    return true;
}

// Requests that run the service manager may take as long as the helper lets it run.
bool runsServiceManager(const QString &command)
{
    return command == protocol::checkSystemDaemon() || command == protocol::startSystemDaemon()
        || command == protocol::restartSystemDaemon();
}

// Writes the request on the connection's own descriptor. The helper may
// answer and close before the request is written (it refuses a peer at
// once): then the write fails, and the answer waits to be read all the same.
// Qt would drop the connection, and the answer with it, on such a failure.
// Returns the part not written yet, which Qt writes when the socket can take it.
QByteArray writeRequest(QLocalSocket &socket, const QByteArray &data)
{
    qint64 written = 0;
    while (written < data.size()) {
        // MSG_DONTWAIT keeps a full socket buffer from blocking the caller past its deadline.
        // MSG_NOSIGNAL turns a closed peer into an error code; the default SIGPIPE would end the
        // application.
        const ssize_t count = ::send(int(socket.socketDescriptor()), data.constData() + written,
                                     std::size_t(data.size() - written), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0) {
            written += count;
            continue;
        }
        // A signal came before any byte was sent; nothing is lost, so the same part is sent again.
        if (count < 0 && errno == EINTR)
            continue;
        // The buffer is full. If 60 of 100 bytes went out, the last 40 are returned for Qt to
        // write, which keeps the bytes in order.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return data.mid(int(written));
        // The helper closed its end: whatever it answered is read next.
        return QByteArray();
    }
    return QByteArray();
}

// One blocking request and its reply on a fresh connection. Connecting and writing share one
// deadline of 10 s; waiting for the reply uses what is left of it, or a longer one for service
// manager commands.
Exchange exchange(const QString &socketPath, const QJsonObject &request)
{
    QDeadlineTimer deadline(helperTimeoutMs);
    // Asked anew before each wait, so the steps share one budget: after 3 s of connecting, 7 s
    // remain. An expired deadline gives 0, which ends a wait at once, whereas -1 would wait
    // without end.
    auto remaining = [&deadline]() { return int(deadline.remainingTime()); };

    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(remaining()))
        return {Outcome::Invalid, {}};

    const QByteArray rest = writeRequest(socket, encode(request));
    if (!rest.isEmpty())
        socket.write(rest);
    // Leaving this loop on a failed write does not end the exchange, because the helper may have
    // answered already and the reply is still read below.
    while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForBytesWritten(remaining()))
            break;
    }

    // A restart may take long; say so once, then keep waiting.
    const QDeadlineTimer stillWorking(helperTimeoutMs);
    // The longer deadline counts from here, so the time spent connecting is not taken off it.
    // Other commands keep the rest of their first 10 s.
    if (runsServiceManager(request.value(QLatin1String(protocol::requestKey())).toString()))
        deadline = QDeadlineTimer(helperReplyTimeoutMs);
    bool told = false;
    QByteArray data;
    // Stops at the first complete line. The size limit keeps a peer that never sends a newline
    // from filling memory; such data then fails to parse.
    while (!data.contains('\n') && data.size() <= protocol::maximumMessageSize) {
        // Waits only when nothing is buffered: waitForReadyRead waits for new data and would
        // overlook bytes that have already arrived.
        if (socket.bytesAvailable() == 0) {
            // Until the notice is logged, the wait ends at the 10 s mark at the latest so that it
            // can be logged; afterwards it lasts to the deadline. A quick command gets no notice,
            // as its deadline started earlier and runs out first.
            const int slice = told ? remaining() : qMin(remaining(), int(stillWorking.remainingTime()));
            if (!socket.waitForReadyRead(slice)) {
                // A failed wait has three causes. A lost connection or an expired deadline ends
                // the loop; the end of a mere slice goes on waiting.
                if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired())
                    break;
                if (!told && stillWorking.hasExpired()) {
                    qCInfo(checkHelperLogging).noquote()
                        << "The helper is still working on" << request.value(QLatin1String(protocol::requestKey())).toString();
                    told = true;
                }
                continue;
            }
        }
        data += socket.readAll();
    }
    // Picks up bytes that came in together with the helper's closing, when the loop was left
    // without reading them.
    data += socket.readAll();
    socket.abort();

    Exchange result;
    // The data decides, not the way the loop ended: a complete line counts as a reply even if the
    // helper closed right after it.
    result.outcome = parseReply(data, &result.reply) ? Outcome::Reply : Outcome::Interrupted;
    return result;
}

// Set by noteRefusal and cleared by noteServed, so that only a change is logged. A broken
// connection leaves it alone, since it tells nothing about membership.
bool refusedAccess = false;

// A refusal is the user's group membership, not a fault of what was asked:
// said when it starts, as the cause, with what helps, and when it ends. A
// warning: the administrator sets who is a member; nothing failed.
// The helper reads membership at each request, so a later request may be
// served without anything restarted.
void noteRefusal()
{
    // Further refusals stay silent until noteServed has reset the flag; otherwise repeated
    // requests would repeat the warning.
    if (refusedAccess)
        return;
    refusedAccess = true;
    // The group database is read at this moment to choose the advice: a listed member is told to
    // log in again, anyone else needs an administrator.
    if (isInHelperGroup())
        qCWarning(checkHelperLogging).noquote().nospace()
            << "The privileged helper refused this user, although the group database lists " << helperUserName()
            << " in group " << helperGroup() << ". Log out of every session of yours, or restart the computer.";
    else
        qCWarning(checkHelperLogging).noquote().nospace()
            << "The privileged helper refused this user: " << helperUserName() << " is not a member of group "
            << helperGroup() << ". An administrator adds you with: sudo adduser " << helperUserName() << ' '
            << helperGroup() << " (the helper serves you from its next request on).";
}

// Called for each reply that is no refusal, even one that reports a failure: a helper that tries
// the command has accepted the user.
void noteServed()
{
    if (!refusedAccess)
        return;
    refusedAccess = false;
    qCInfo(checkHelperLogging) << "The privileged helper serves this user again.";
}

// What the connection's event handler and the caller report for a broken
// connection; `quiet` for asks whose caller tells the outcome itself.
void logBroken(Outcome outcome, bool quiet = false)
{
    if (quiet) {
        qCDebug(checkHelperLogging) << (outcome == Outcome::Invalid ? "No connection to the helper."
                                                                    : "The helper's connection ended before its reply.");
        return;
    }
    if (outcome == Outcome::Invalid) {
        qCCritical(checkHelperLogging) << "XPC connection invalid, releasing.";
        qCCritical(checkHelperLogging) << "Connection went invalid before reply could be received.";
    } else {
        qCCritical(checkHelperLogging) << "XPC connection interupted.";
        qCCritical(checkHelperLogging) << "Connection got interrupted before reply could be received.";
    }
}

// A missing key or a value that is no string reads as empty text, so callers need no check of
// their own.
QString replyText(const QJsonObject &reply, const char *key)
{
    return reply.value(QLatin1String(key)).toString();
}

// A command that ran to its end explains itself in its output; one that did not has only the error
// text from running it.
QString serviceManagerText(const CommandResult &result)
{
    return result.finished ? QString::fromLocal8Bit(result.output).trimmed() : result.errorText;
}

// Joins the install root, the directory of the helper's system path and the label. cleanPath
// removes the double slash that a root ending in a slash would leave.
QString installedPathFor(const QString &label)
{
    return QDir::cleanPath(helperInstallRoot() + QFileInfo(installedHelperSystemPath()).path() + QLatin1Char('/') + label);
}

// The copy shipped with the application: isHelperInstalled measures the installed helper against
// it, and blessHelperWithLabel runs it to install itself.
QString applicationCopyFor(const QString &label)
{
    return QDir(applicationRoot()).filePath(QStringLiteral("libexec/") + label);
}

// "<name> <version>" as the helper's --version prints it; nothing usable reads as no version.
QVersionNumber helperVersion(const QString &executable, QString *text)
{
    const CommandResult result = runCommand(executable, {QStringLiteral("--version")}, helperTimeoutMs);
    // Cleared first, so that a failed run leaves empty text and not an earlier value.
    text->clear();
    if (result.finished && result.exitCode == 0) {
        // Takes the last word of the first line: "helper 1.2.0" gives "1.2.0", and later lines are
        // ignored.
        const QString firstLine = QString::fromLocal8Bit(result.output).section(QLatin1Char('\n'), 0, 0).trimmed();
        *text = firstLine.section(QLatin1Char(' '), -1);
    }
    // Normalizing drops trailing zeros, so 1.2.0 and 1.2 compare as equal. Empty text becomes the
    // null version, which is lower than 1.0.
    return QVersionNumber::fromString(*text).normalized();
}

// A file that cannot be opened counts as different. Sizes are compared first, so files of unequal
// length are never read.
bool sameBytes(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    // Reads 65536 bytes at a time, which keeps memory use small: a file of 200000 bytes takes four
    // rounds, and the first differing block ends the comparison.
    while (!first.atEnd()) {
        if (first.read(1 << 16) != second.read(1 << 16))
            return false;
    }
    return true;
}

// The answer of an exchange; a broken connection is logged, a refusal noted.
HelperAnswer answerOf(const Exchange &result, bool quiet = false)
{
    // Returns before the refusal flag is touched, with `answered` false and an empty reply.
    if (result.outcome != Outcome::Reply) {
        logBroken(result.outcome, quiet);
        return {};
    }
    if (replyText(result.reply, protocol::replyKey()) == replies::accessDenied())
        noteRefusal();
    else
        noteServed();
    // A refusal is an answer too, so `answered` is true for it; a caller that needs the difference
    // must look at the reply or at helperRefusedAccess.
    return {true, result.reply};
}

// Both keys are always present; a command without an argument carries an empty string.
QJsonObject requestFor(const QString &command, const QString &argument)
{
    QJsonObject request;
    request.insert(QLatin1String(protocol::requestKey()), command);
    request.insert(QLatin1String(protocol::argumentKey()), argument);
    return request;
}

// With `warnOnFailure`, a reply that is no success is a warning: it says why
// the helper could not do what was asked (a start carries systemd's reason).
bool logAnswer(const HelperAnswer &answer, bool quotedReply, bool *success, QString *replyOut = nullptr,
               bool warnOnFailure = false, const char *receivedLine = "Received sync message: ", bool quiet = false)
{
    // The output parameters stay untouched here, which is why callers give them a value
    // beforehand.
    if (!answer.answered)
        return false;
    // The advice is cut before the text is logged or returned, so startAnswer compares the
    // shortened reply with the known ones.
    const QString reply = withoutRootAdvice(replyText(answer.reply, protocol::replyKey()));
    const QString output = withoutRootAdvice(replyText(answer.reply, protocol::outputKey()));
    // A missing or non-boolean success value counts as failure.
    const bool succeeded = answer.reply.value(QLatin1String(protocol::successKey())).toBool(false);
    if (success)
        *success = succeeded;
    if (replyOut)
        *replyOut = reply;
    // Only the log level differs here; the result still says that the helper answered, not that it
    // succeeded.
    if (quiet) {
        qCDebug(checkHelperLogging).noquote() << receivedLine << "Reply:" << reply << "Output:" << output;
        return true;
    }
    qCInfo(checkHelperLogging) << receivedLine;
    if (warnOnFailure && !succeeded)
        qCWarning(checkHelperLogging) << "Reply:" << reply;
    else if (quotedReply)
        qCInfo(checkHelperLogging) << "Reply:" << reply;
    else
        qCInfo(checkHelperLogging).noquote().nospace() << "Reply: " << reply;
    // Without noquote the text is printed in quotation marks with its line breaks escaped, which
    // keeps output of several lines on one log line.
    if (quotedReply)
        qCInfo(checkHelperLogging) << "Output:" << output;
    else
        qCInfo(checkHelperLogging).noquote().nospace() << "Output: " << output;
    return true;
}

// Returns whether the helper answered; whether the command worked is told by `success` alone.
bool syncCommand(const QString &command, const QString &argument, bool quotedReply, bool *success,
                 QString *replyOut = nullptr, bool warnOnFailure = false)
{
    return logAnswer(sendHelperCommand(command, argument), quotedReply, success, replyOut, warnOnFailure);
}

// The exchange without blocking: `done` runs once, from the event loop, with
// the reply or a broken connection, unless `context` went first.
void exchangeAsync(const QString &socketPath, const QJsonObject &request, QObject *context,
                   const std::function<void(const Exchange &)> &done)
{
    // The socket belongs to `context` and the timer to the socket. Deleting `context` therefore
    // removes both, along with the handlers below, and `done` is not called any more.
    auto *socket = new QLocalSocket(context);
    auto *timer = new QTimer(socket);
    // Shared pointers, because the handlers use this state long after the function has returned.
    auto received = std::make_shared<QByteArray>();
    auto connected = std::make_shared<bool>(false);
    auto finished = std::make_shared<bool>(false);
    auto finish = [socket, received, connected, finished, done]() {
        // Several signals lead here for one exchange, such as the last data followed by the
        // disconnect, or the timer; the first one wins.
        if (*finished)
            return;
        *finished = true;
        // A socket that never connected was never open: nothing to read.
        if (socket->isOpen())
            *received += socket->readAll();
        Exchange result;
        // Only the `connected` handler sets this flag, which separates a helper that was never
        // reached from one that broke off.
        if (!*connected)
            result.outcome = Outcome::Invalid;
        else
            result.outcome = parseReply(*received, &result.reply) ? Outcome::Reply : Outcome::Interrupted;
        // Cuts the handlers off first, so that the abort below does not signal them again.
        socket->disconnect();
        socket->abort();
        // Deleted later, not at once, because this code usually runs inside one of the socket's
        // own signals. The timer goes with it.
        socket->deleteLater();
        // Comes last, when this exchange is finished with, so `done` may start another one.
        done(result);
    };
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket, connected, request]() {
        *connected = true;
        // The descriptor exists only once the socket is connected, so the request is written here
        // and not right after the connection is asked for.
        const QByteArray rest = writeRequest(*socket, encode(request));
        if (!rest.isEmpty())
            socket->write(rest);
    });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, received, finish]() {
        *received += socket->readAll();
        // A complete line ends the exchange without waiting for the helper to close. Too much data
        // ends it as well, and without a newline in it the outcome is Interrupted.
        if (received->contains('\n') || received->size() > protocol::maximumMessageSize)
            finish();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, finish);
    // A connection that fails at the start reports an error but no disconnect, so both signals are
    // needed.
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, finish);
    QObject::connect(timer, &QTimer::timeout, socket, finish);
    timer->setSingleShot(true);
    // One timer covers connecting, writing and waiting, unlike the blocking exchange, which starts
    // a second deadline for long commands.
    timer->start(runsServiceManager(request.value(QLatin1String(protocol::requestKey())).toString())
                     ? helperReplyTimeoutMs : helperTimeoutMs);
    // Connected from the event loop, so that `done` never runs before this returns.
    QMetaObject::invokeMethod(
        socket, [socket, socketPath]() { socket->connectToServer(socketPath); }, Qt::QueuedConnection);
}

} // namespace

// Logs a broken connection as critical and updates the refusal flag, so the blocking commands need
// do neither themselves.
HelperAnswer sendHelperCommand(const QString &command, const QString &argument)
{
    qCInfo(checkHelperLogging).noquote() << QStringLiteral("Request %1 (sync)...").arg(command);
    return answerOf(exchange(helperSocketPath(), requestFor(command, argument)));
}

QString helperUserName()
{
    // getpwuid returns static storage that a later call may overwrite, so the name is copied at
    // once. For a user without an entry the text "$USER" stands in, which a shell fills in when
    // the advised command is pasted.
    const struct passwd *user = ::getpwuid(::getuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("$USER");
}

// Cuts the sentence out and keeps the reason: `Job failed. See "journalctl -xe" for details.`
// becomes `Job failed.` The pattern does not run past a line's end between "See" and "for
// details", so other lines stay whole.
QString withoutRootAdvice(const QString &text)
{
    // systemctl's "See \"systemctl status <unit>\" and \"journalctl -xe\" for details."
    static const QRegularExpression advice(
        QStringLiteral(R"(\s*See\s[^\n]*?(?:journalctl|systemctl status)[^\n]*?for details\.?)"));
    return QString(text).remove(advice).trimmed();
}

// False until the first refusal. The two connection tests bypass answerOf, so their replies do not
// change it.
bool helperRefusedAccess()
{
    return refusedAccess;
}

bool isInHelperGroup()
{
    // Holds the strings of the group entry, its member list included. An entry that does not fit
    // makes getgrnam_r fail, and the user then counts as no member.
    std::vector<char> buffer(65536);
    struct group entry = {};
    struct group *group = nullptr;
    // An unknown group is not an error for getgrnam_r: it returns 0 and leaves the pointer null,
    // so both are checked.
    if (::getgrnam_r(helperGroup().toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &group) != 0
        || !group)
        return false;
    return databaseGroups(::getuid()).contains(group->gr_gid);
}

QString helperAccessNoticeTitle()
{
    return QStringLiteral("Vumo: not a member of group %1").arg(helperGroup());
}

QString helperAccessNotice()
{
    if (isInHelperGroup())
        return QStringLiteral("Vumo cannot check or start its local service for you, although you are a member of "
                              "group %1. Log out of every session of yours, or restart the computer.")
            .arg(helperGroup());
    // One arg call fills in both names: %1 is replaced in both places, and a percent sign within a
    // name is not taken for a placeholder.
    return QStringLiteral("Vumo cannot check or start its local service for you. An administrator adds you to group "
                          "%1, for example with: sudo adduser %2 %1. Vumo is served from its next request on, "
                          "without logging out.")
        .arg(helperGroup(), helperUserName());
}

// Goes from the service manager's view to the file, its owner and mode, its version and at last
// its bytes, and stops at the first check that fails. False means that the helper has to be
// installed.
bool isHelperInstalled(const QString &label)
{
    qCDebug(checkHelperLogging).noquote().nospace() << "Check installation of helper with label: " << label;

    const CommandResult known = runCommand(
        serviceManagerCommand(),
        {QStringLiteral("show"), QStringLiteral("--property=LoadState"), QStringLiteral("--value"), label + QStringLiteral(".socket")},
        helperTimeoutMs);
    // The exit code alone is not enough: systemctl show also succeeds for a unit it cannot find
    // and then prints another state, such as "not-found".
    if (!known.finished || known.exitCode != 0 || known.output.trimmed() != "loaded") {
        qCInfo(checkHelperLogging).noquote() << "The service manager does not know the helper's socket:"
                                             << serviceManagerText(known);
        return false;
    }

    const QString installed = installedPathFor(label);
    qCInfo(checkHelperLogging).noquote() << "Found helper tool installed at:" << installed;
    struct stat status = {};
    // stat follows a symbolic link, so type, owner and mode are those of the file it leads to. A
    // directory of that name counts as missing.
    if (::stat(QFile::encodeName(installed).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        qCInfo(checkHelperLogging) << "The installed helper tool is missing.";
        return false;
    }
    // Mode 0755 passes; 0775 fails because the group may write.
    if (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH))) {
        qCCritical(checkHelperLogging) << "Installed helper is not owned by root or is writable by others.";
        return false;
    }

    // Asking for the version runs the installed file, so this must stay behind the owner and mode
    // checks.
    QString installedText;
    const QVersionNumber installedVersion = helperVersion(installed, &installedText);
    qCInfo(checkHelperLogging) << "Installed helper tool version:" << installedText;

    const QString copy = applicationCopyFor(label);
    qCInfo(checkHelperLogging).noquote().nospace() << "helper tool URL: " << copy;
    QString copyText;
    const QVersionNumber copyVersion = helperVersion(copy, &copyText);
    qCInfo(checkHelperLogging) << "Version of helper tool in app:" << copyText;

    // Compared part by part: 1.2.10 is older than 1.3.0.
    const int order = QVersionNumber::compare(copyVersion, installedVersion);
    // The application's copy is newer, say 1.3.0 against 1.2.10, where 3 beats 2 in the second
    // part. An installed helper without a readable version counts as older too; if neither version
    // can be read, the order is 0 and the bytes decide.
    if (order > 0)
        return false;
    qCInfo(checkHelperLogging) << "Version of helper tool in app is smaller or equal to installed version.";
    // Keeps an older application from replacing a newer helper. The bytes are not compared, since
    // two versions differ anyway.
    if (order < 0) {
        qCInfo(checkHelperLogging) << "Installed helper tool is newer than the application's copy; kept.";
        return true;
    }
    // At the same version the installed copy must be the application's own.
    if (!sameBytes(installed, copy)) {
        qCCritical(checkHelperLogging) << "The installed helper has the application's version but is not the application's copy.";
        return false;
    }
    qCInfo(checkHelperLogging) << "The installed helper is the application's copy, byte for byte.";
    return true;
}

bool isHelperInstalled(const std::string &label)
{
    return isHelperInstalled(QString::fromStdString(label));
}

bool blessHelperWithLabel(const QString &label)
{
    qCDebug(checkHelperLogging).noquote().nospace() << "Called bless for label: " << label;
    qCDebug(checkHelperLogging) << "Obtain right to install privileged helper tool.";
    // The label becomes a file name under libexec; a slash or a leading dot, as in "../other",
    // could lead to a file elsewhere.
    if (label.isEmpty() || label.contains(QLatin1Char('/')) || label.startsWith(QLatin1Char('.'))) {
        qCCritical(checkHelperLogging).noquote().nospace() << "Could not install helper tool: invalid label " << label;
        return false;
    }

    // A variable that is set but empty counts as unset.
    const QString command = qEnvironmentVariableIsEmpty("VUMO_PRIVILEGED_COMMAND")
        ? QStringLiteral("pkexec") : qEnvironmentVariable("VUMO_PRIVILEGED_COMMAND");
    // Waits for the user to answer the authorization dialog.
    const CommandResult result = runCommand(command, {applicationCopyFor(label), QStringLiteral("--install")}, -1);
    // A command that printed nothing is described by its status, for example "exit status 3".
    const QString text = result.output.trimmed().isEmpty()
        ? QStringLiteral("exit status %1").arg(result.exitCode) : QString::fromLocal8Bit(result.output).trimmed();
    // Checked before the exit code, which means nothing for a command that did not run to its end.
    if (!result.started || !result.finished) {
        logAuthorizationStatus(-1, result.errorText);
        return false;
    }
    // pkexec ends with 126 when the user dismisses the dialog and with 127 when authorization is
    // not obtained, so these are logged as authorization results and not as a failed installation.
    if (result.exitCode == 126 || result.exitCode == 127) {
        logAuthorizationStatus(result.exitCode, text);
        return false;
    }
    if (result.exitCode != 0) {
        qCCritical(checkHelperLogging).noquote().nospace() << "Could not install helper tool: " << text;
        return false;
    }
    qCDebug(checkHelperLogging) << "Authorization succeeded.";
    return true;
}

bool blessHelperWithLabel(const std::string &label)
{
    return blessHelperWithLabel(QString::fromStdString(label));
}

// No answer and an inactive socket both give false; a caller cannot tell them apart here.
bool checkSystemDaemon(const QString &argument)
{
    bool success = false;
    return syncCommand(protocol::checkSystemDaemon(), argument, false, &success) && success;
}

namespace {

// The order matters: the text for a running service is checked before the success flag, so such a
// reply gives AlreadyRunning even when it reports success. The replies are matched by their exact
// text, so their wording must stay the same on both sides.
StartAnswer startAnswer(bool answered, bool started, const QString &reply, const QString &label)
{
    if (!answered)
        return StartAnswer::None;
    if (reply == replies::serviceAlreadyRunning().arg(label))
        return StartAnswer::AlreadyRunning;
    if (started)
        return StartAnswer::Started;
    if (reply == replies::accessDenied())
        return StartAnswer::Refused;
    return replies::isServiceSwitchedOff(reply, label) ? StartAnswer::SwitchedOff : StartAnswer::Failed;
}

} // namespace

// A failed or refused start still returns true, because the helper answered; `answer` tells the
// cases apart.
bool startSystemDaemon(const QString &argument, bool *started, StartAnswer *answer)
{
    bool success = false;
    QString reply;
    const bool answered = syncCommand(protocol::startSystemDaemon(), argument, true, &success, &reply, true);
    const StartAnswer given = startAnswer(answered, success, reply, argument);
    // Taken from the classified answer and not from the success flag, which may also be set when
    // the service was running already.
    if (started)
        *started = given == StartAnswer::Started;
    if (answer)
        *answer = given;
    return answered;
}

void startSystemDaemonAsync(const QString &argument, QObject *context,
                            const std::function<void(StartAnswer, const QString &)> &done)
{
    const QString command = protocol::startSystemDaemon();
    qCDebug(checkHelperLogging).noquote() << QStringLiteral("Request %1 (async)...").arg(command);
    exchangeAsync(helperSocketPath(), requestFor(command, argument), context, [done, argument](const Exchange &result) {
        bool started = false;
        QString reply;
        // Without an answer the defaults stand, and `done` gets StartAnswer::None with empty text.
        // The quiet flags do not silence the messages about the start and end of refusals.
        const bool answered =
            logAnswer(answerOf(result, true), true, &started, &reply, true, "Received async message: ", true);
        if (done)
            done(startAnswer(answered, started, reply, argument), reply);
    });
}

// Uses the same classification as a start, so StartAnswer::Started here means that the helper
// reported a successful restart.
bool restartSystemDaemon(const QString &argument, StartAnswer *answer)
{
    bool success = false;
    QString reply;
    const bool answered = syncCommand(protocol::restartSystemDaemon(), argument, false, &success, &reply);
    if (answer)
        *answer = startAnswer(answered, success, reply, argument);
    return answered;
}

bool createApplicationSupportDirectory(bool *changed)
{
    bool success = false;
    QString reply;
    const bool answered = syncCommand(protocol::createApplicationSupportDir(), QString(), false, &success, &reply);
    // A settings file that was valid already also gets a successful answer, so only the reply's
    // text shows that nothing was changed.
    if (changed)
        *changed = answered && success && reply != replies::settingsFileValid();
    return answered;
}

bool helperFindsServiceSettingsComplete(bool *complete)
{
    // The order matters: the command runs first, so the refusal flag then describes this very
    // reply. Callers should use `complete` only when the result is true.
    return syncCommand(protocol::checkServiceSettings(), QString(), false, complete) && !helperRefusedAccess();
}

// Any reply that parses counts as a working connection, whatever it says. The request goes
// straight to exchange, without an argument.
bool testHelperConnectionSync(const QString &label)
{
    const QString socketPath = socketForLabel(label);
    if (socketPath.isEmpty()) {
        qCCritical(checkHelperLogging) << "Failed to create XPC connection.";
        return false;
    }
    QJsonObject request;
    request.insert(QLatin1String(protocol::requestKey()), protocol::fixHostsFile());
    qCInfo(checkHelperLogging).noquote().nospace() << "Sending sync request: " << protocol::fixHostsFile();
    const Exchange result = exchange(socketPath, request);
    if (result.outcome != Outcome::Reply) {
        logBroken(result.outcome);
        return false;
    }
    qCInfo(checkHelperLogging).noquote().nospace() << "Received sync message: "
                                                   << replyText(result.reply, protocol::replyKey());
    return true;
}

// With a label that has no socket the callback is never called; otherwise it runs once, after a
// reply, a broken connection or 10 s.
void testHelperConnection(const QString &label, const std::function<void()> &callback)
{
    const QString socketPath = socketForLabel(label);
    if (socketPath.isEmpty()) {
        qCCritical(checkHelperLogging) << "Failed to create XPC connection.";
        return;
    }
    const QString greeting = QStringLiteral("Hi there, helper service.");
    qCInfo(checkHelperLogging).noquote().nospace() << "Sending async request: " << greeting;

    // The socket has no parent, so only `finish` frees it; the timer makes sure that `finish` runs
    // even if the helper stays silent.
    auto *socket = new QLocalSocket;
    auto *timer = new QTimer(socket);
    auto received = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    // Runs once, for a reply or a broken connection alike.
    auto finish = [socket, done, callback](const QString &reply) {
        // Aborting the socket below can signal a disconnect that leads back here, so the flag is
        // set before that and stops the second pass.
        if (*done)
            return;
        *done = true;
        qCInfo(checkHelperLogging).noquote() << "Received async response:" << reply;
        socket->abort();
        socket->deleteLater();
        if (callback)
            callback();
    };
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket, greeting]() {
        QJsonObject request;
        request.insert(QLatin1String(protocol::requestKey()), greeting);
        socket->write(encode(request));
    });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, received, finish]() {
        *received += socket->readAll();
        QJsonObject reply;
        // A reply may arrive in pieces: as long as the newline is missing, parsing fails and the
        // next piece is awaited.
        if (parseReply(*received, &reply))
            finish(replyText(reply, protocol::replyKey()));
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [finish]() { finish(QString()); });
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [finish]() { finish(QString()); });
    QObject::connect(timer, &QTimer::timeout, socket, [finish]() { finish(QString()); });
    timer->setSingleShot(true);
    timer->start(helperTimeoutMs);
    // Connected from the event loop, so that the callback never runs before this returns.
    QMetaObject::invokeMethod(
        socket, [socket, socketPath]() { socket->connectToServer(socketPath); }, Qt::QueuedConnection);
}

void testHelperConnection(const std::string &label, const std::function<void()> &callback)
{
    testHelperConnection(QString::fromStdString(label), callback);
}

// Only builds the path, in the directory where systemd looks for units set up on this machine;
// whether the file exists is not checked.
QString serviceUnitPath()
{
    return QStringLiteral("/etc/systemd/system/%1.service").arg(serviceLabel());
}
