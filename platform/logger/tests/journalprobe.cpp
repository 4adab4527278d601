// Logs as a program does whose records go to the journal or to standard
// error, the journal's socket being the one given:
//   journalprobe <socket> [--stderr <file>] <step>...
// Each step logs "<step> <n>" (n its place among the steps) at its level
// (debug, info, warning, critical, fatal); "lines" logs a message of two
// lines at Info, "big" one larger than a datagram may be (its text ends in
// "<n>"). "wait" reads a line from standard input first. "flood" logs from
// the main thread's event loop, a batch at each turn, at least 2,000 records
// "flood <n> tick <t>", t the times a 10 ms timer of that thread fired
// since the flood began, until that timer fired at least once; it then
// prints "flood <records> records" on standard output. --stderr opens the
// file (a terminal) as standard error.
#include <journalappender.h>
#include <logger.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(probeLogging, "ch.orlaxe.test.journalprobe")

namespace {

int flood()
{
    constexpr int atLeast = 2000;
    constexpr int batch = 20;
    int ticks = 0;
    int records = 0;
    QEventLoop loop;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        for (int n = 0; n < batch; ++n, ++records)
            qCInfo(probeLogging).noquote() << QStringLiteral("flood %1 tick %2").arg(records).arg(ticks);
        if (records >= atLeast && ticks > 0)
            loop.quit();
    });
    writer.start(0);
    loop.exec();
    return records;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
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
    int one = 1;
    QCoreApplication app(one, argv);

    Logger::registerAppender(JournalAppender::forStandardError(QStringLiteral("journal-probe"), QStringLiteral("%l %m\n"),
                                                               QString::fromLocal8Bit(argv[1])));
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
        } else if (step == "lines") {
            qCInfo(probeLogging).noquote() << text + QStringLiteral("\nsecond line");
        } else if (step == "big") {
            qCInfo(probeLogging).noquote() << QString(300000, QLatin1Char('x')) + text;
        } else if (step == "warning") {
            qCWarning(probeLogging).noquote() << text;
        } else if (step == "critical") {
            qCCritical(probeLogging).noquote() << text;
        } else if (step == "fatal") {
            qFatal("%s", qPrintable(text));
        } else if (step == "flood") {
            const int records = flood();
            std::printf("flood %d records\n", records);
            std::fflush(stdout);
        }
    }
    Logger::removeAllAppenders();
    return 0;
}
