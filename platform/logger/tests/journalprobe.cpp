// Logs as a program does whose records go to the journal or to standard
// error, in a mount namespace of its own where the journal's folder
// (/run/systemd/journal) is the one given:
//   journalprobe <folder> [--stderr <file>] <step>...
// Each step logs "<step> <n>" (n its place among the steps) at its level
// (debug, info, warning, critical, fatal), or, for "wait", reads a line from
// standard input first. --stderr opens the file (a terminal) as standard
// error. Exits with 77 when the namespace cannot be made.
#include <journalappender.h>
#include <logger.h>

#include <QLoggingCategory>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(probeLogging, "ch.orlaxe.test.journalprobe")

namespace {

bool useJournalFolder(const char *folder)
{
    // A tmpfs over /run: the folder is there whatever this machine's /run holds.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0 && ::mkdir("/run/systemd", 0755) == 0
        && ::mkdir("/run/systemd/journal", 0755) == 0
        && ::mount(folder, "/run/systemd/journal", nullptr, MS_BIND, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2 || !useJournalFolder(argv[1]))
        return 77;
    int first = 2;
    if (argc > 3 && std::strcmp(argv[2], "--stderr") == 0) {
        const int fd = ::open(argv[3], O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0)
            return 2;
        ::close(fd);
        first = 4;
    }
    // The fatal step aborts; no core for it.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    Logger::registerAppender(JournalAppender::forStandardError(QStringLiteral("journal-probe"), QStringLiteral("%l %m\n")));
    for (int n = first; n < argc; ++n) {
        const QByteArray step = argv[n];
        const QString text = QStringLiteral("%1 %2").arg(QString::fromLatin1(step)).arg(n - first);
        if (step == "wait") {
            int c;
            while ((c = std::getchar()) != EOF && c != '\n') {
            }
        } else if (step == "debug") {
            qCDebug(probeLogging).noquote() << text;
        } else if (step == "info") {
            qCInfo(probeLogging).noquote() << text;
        } else if (step == "warning") {
            qCWarning(probeLogging).noquote() << text;
        } else if (step == "critical") {
            qCCritical(probeLogging).noquote() << text;
        } else if (step == "fatal") {
            qFatal("%s", qPrintable(text));
        }
    }
    Logger::removeAllAppenders();
    return 0;
}
