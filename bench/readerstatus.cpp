// Times the library's reader-status request against the running service,
// each beside a bare GET of the same route through the same network access
// manager (the floor), taken in turns so both see the same machine:
//
//   vumo-bench-readerstatus --base http://127.0.0.1:PORT [--requests 10000]
//
// Prints "name value" lines for bench/run.sh: request_mean_us,
// request_p99_us, floor_mean_us, floor_p99_us, the process's resident
// memory after the warm-up (rss_before_kb), after the requests
// (rss_after_kb) and after malloc_trim (rss_trimmed_kb), and the replies
// the manager still holds (replies_left).
#include <VumoUILib/webservice/getreaderstatus.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// One reader-status request, from creation to its deletion; false on error.
bool request(const QString &base, QNetworkAccessManager &manager)
{
    QEventLoop loop;
    bool ok = false;
    auto *status = new GetReaderStatus(base, &manager, nullptr);
    QObject::connect(status, &GetReaderStatus::done, [&ok] { ok = true; });
    QObject::connect(status, &QObject::destroyed, &loop, &QEventLoop::quit);
    status->send();
    loop.exec();
    return ok;
}

bool bare(const QString &base, QNetworkAccessManager &manager)
{
    QEventLoop loop;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(base + QStringLiteral("/vumo/reader/"))));
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->error() == QNetworkReply::NoError && !reply->readAll().isEmpty();
    reply->deleteLater();
    return ok;
}

void print(const char *name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / times.size();
    const double p99 = times[std::min(times.size() - 1, size_t(0.99 * (times.size() - 1) + 0.5))];
    std::printf("%s_mean_us %.1f\n%s_p99_us %.1f\n", name, mean, name, p99);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption baseOption(QStringLiteral("base"), QStringLiteral("The service's base URL."), QStringLiteral("url"));
    const QCommandLineOption countOption(QStringLiteral("requests"), QStringLiteral("Requests of each kind."),
                                         QStringLiteral("n"), QStringLiteral("10000"));
    parser.addOptions({baseOption, countOption});
    parser.process(application);
    const QString base = parser.value(baseOption);
    const int count = parser.value(countOption).toInt();
    if (base.isEmpty() || count < 1) {
        std::fprintf(stderr, "usage: vumo-bench-readerstatus --base URL [--requests N]\n");
        return 2;
    }

    QNetworkAccessManager manager;
    for (int i = 0; i < 200; ++i) {
        if (!request(base, manager) || !bare(base, manager)) {
            std::fprintf(stderr, "vumo-bench-readerstatus: %s/vumo/reader/ does not answer\n", qPrintable(base));
            return 1;
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const long before = rssKb();

    std::vector<double> requestTimes;
    std::vector<double> floorTimes;
    requestTimes.reserve(count);
    floorTimes.reserve(count);
    int failures = 0;
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        timer.start();
        failures += request(base, manager) ? 0 : 1;
        requestTimes.push_back(timer.nsecsElapsed() / 1000.0);
        timer.start();
        failures += bare(base, manager) ? 0 : 1;
        floorTimes.push_back(timer.nsecsElapsed() / 1000.0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    print("request", requestTimes);
    print("floor", floorTimes);
    std::printf("requests %d\nfailures %d\n", count, failures);
    std::printf("replies_left %d\n", int(manager.findChildren<QNetworkReply *>().size()));
    std::printf("rss_before_kb %ld\nrss_after_kb %ld\n", before, rssKb());
    malloc_trim(0);
    std::printf("rss_trimmed_kb %ld\n", rssKb());
    return failures == 0 ? 0 : 1;
}
