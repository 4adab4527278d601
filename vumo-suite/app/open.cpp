// vumo-open [url]: what the desktop entry runs. It hands a "vumo" link (or,
// without one, a plain start) to Vumo over the session bus, which starts
// Vumo when it does not run, and returns at once: launchers such as
// xdg-open's generic road run the entry's command and wait for it, with the
// link (a sign-in code) on their own command lines all the while.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <QVariantMap>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(openLogging, "ch.orlaxe.vumo.open")

namespace {

const QString serviceName = QStringLiteral("ch.orlaxe.vumo");
const QString objectPath = QStringLiteral("/ch/orlaxe/vumo");
const QString interfaceName = QStringLiteral("org.freedesktop.Application");
// How long the launcher waits for Vumo's answer. A running Vumo answers at
// once; one the bus has to start answers later, and the bus holds the link
// for it meanwhile.
constexpr int answerWaitMs = 500;
// The bus drops a link queued for a starting Vumo when its sender leaves:
// the sender stays until Vumo answers, up to the session bus's own limit
// for starting a service.
constexpr int startTimeoutMs = 120000;

enum Status : char { HandedOver = '0', Failed = '1' };

// Vumo's standard input becomes a pipe that holds the link, whole: a
// command line is readable by every local user.
bool linkOnStandardInput(const QByteArray &link)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // Nobody reads before Vumo runs: a link the pipe cannot hold at once
    // would block for ever.
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    qsizetype written = 0;
    while (written < link.size()) {
        const ssize_t n = ::write(ends[1], link.constData() + written, size_t(link.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(ends[1]);
    if (written != link.size()) {
        qCCritical(openLogging) << "The link is too long to hand to Vumo.";
        ::close(ends[0]);
        return false;
    }
    if (ends[0] == STDIN_FILENO)
        return ::fcntl(STDIN_FILENO, F_SETFD, 0) == 0;
    const bool moved = ::dup2(ends[0], STDIN_FILENO) == STDIN_FILENO;
    ::close(ends[0]);
    return moved;
}

// Starts Vumo in this process, the link on its standard input; returns only
// when that fails.
Status runVumo(const QByteArray &link, int report)
{
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/Vumo"));
    if (!link.isEmpty() && !linkOnStandardInput(link))
        return Failed;
    char option[] = "--link-stdin";
    char *arguments[] = {const_cast<char *>(program.constData()), link.isEmpty() ? nullptr : option, nullptr};
    const char status = HandedOver;
    (void)!::write(report, &status, 1);
    ::execv(program.constData(), arguments);
    const int error = errno;
    qCCritical(openLogging).noquote() << "Cannot start" << QString::fromLocal8Bit(program) << ":"
                                      << QString::fromLocal8Bit(std::strerror(error));
    ::_exit(1);
}

// The link to Vumo over the bus; without a bus, or with a bus that cannot
// start Vumo, Vumo is started here, the link on its standard input.
Status handOver(int &argc, char **argv, const QByteArray &link, int report)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(openLogging) << "No session bus: Vumo starts here.";
        return runVumo(link, report);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                       link.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (!link.isEmpty())
        call << QStringList{QString::fromLocal8Bit(link)};
    call << QVariantMap();
    const QDBusMessage answer = bus.call(call, QDBus::Block, startTimeoutMs);
    if (answer.type() != QDBusMessage::ErrorMessage)
        return HandedOver;
    if (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) {
        qCInfo(openLogging) << "The session bus cannot start Vumo: Vumo starts here.";
        return runVumo(link, report);
    }
    qCCritical(openLogging).noquote() << "Vumo did not take the link:" << answer.errorName() << answer.errorMessage();
    return Failed;
}

qint64 nowMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The launcher's side: Vumo's answer, or after the wait that the link is on
// its way.
int awaitAnswer(int report, pid_t child)
{
    const qint64 end = nowMs() + answerWaitMs;
    for (;;) {
        const qint64 left = end - nowMs();
        if (left <= 0)
            return 0;
        pollfd ready{report, POLLIN, 0};
        const int n = ::poll(&ready, 1, int(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        char status = Failed;
        const ssize_t got = ::read(report, &status, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0) // it ended without a word
            ::waitpid(child, nullptr, WNOHANG);
        return got == 1 && status == HandedOver ? 0 : 1;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        qCCritical(openLogging) << "Usage: vumo-open [url]";
        return 2;
    }
    // The link leaves the command line at once.
    QByteArray link;
    if (argc == 2) {
        link = QByteArray(argv[1]);
        std::memset(argv[1], 0, std::strlen(argv[1]));
        argc = 1;
    }

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return handOver(argc, argv, link, -1) == HandedOver ? 0 : 1;
    const pid_t child = ::fork();
    if (child < 0)
        return handOver(argc, argv, link, report[1]) == HandedOver ? 0 : 1;
    if (child > 0) {
        ::close(report[1]);
        return awaitAnswer(report[0], child);
    }

    // The child waits for Vumo, detached from the launcher, which does not
    // wait for it; what the launcher reads from it stays open no longer.
    ::close(report[0]);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
    }
    const char status = handOver(argc, argv, link, report[1]);
    (void)!::write(report[1], &status, 1);
    return status == HandedOver ? 0 : 1;
}
