// The idle cost of the web-service provider's loops: a process that runs the
// provider against the running, idle service for a while, or with --floor
// the same process whose provider is never initialised:
//
//   vumo-bench-provideridle --base http://127.0.0.1:PORT [--seconds 60] [--floor]
//
// Prints "name value" lines for bench/run.sh: seconds, cpu_ms (user and
// system time of the whole process over the period), requests (those that
// ended plus those still out at the end) and the requests per route.
#include <VumoUILib/webserviceprovider.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QNetworkReply>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &time) { return time.tv_sec * 1000.0 + time.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
    QCoreApplication::setApplicationName(QStringLiteral("VumoBench"));
    QCommandLineParser parser;
    const QCommandLineOption baseOption(QStringLiteral("base"), QStringLiteral("The service's base URL."), QStringLiteral("url"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("How long to run."),
                                           QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption floorOption(QStringLiteral("floor"), QStringLiteral("Never initialise the provider."));
    parser.addOptions({baseOption, secondsOption, floorOption});
    parser.process(application);
    const QString base = parser.value(baseOption);
    const int seconds = parser.value(secondsOption).toInt();
    if (base.isEmpty() || seconds < 1) {
        std::fprintf(stderr, "usage: vumo-bench-provideridle --base URL [--seconds N] [--floor]\n");
        return 2;
    }

    WebServiceProvider provider(base);
    QNetworkAccessManager *manager = provider.networkAccessManager();
    QMap<QString, int> ended;
    QObject::connect(manager, &QNetworkAccessManager::finished,
                     [&ended](QNetworkReply *reply) { ++ended[reply->url().path()]; });

    const double cpuBefore = cpuMs();
    QElapsedTimer elapsed;
    elapsed.start();
    if (!parser.isSet(floorOption))
        provider.initialize();
    QTimer::singleShot(seconds * 1000, &application, &QCoreApplication::quit);
    application.exec();
    const double cpu = cpuMs() - cpuBefore;

    QMap<QString, int> requests = ended;
    for (const QNetworkReply *reply : manager->findChildren<QNetworkReply *>()) {
        if (!reply->isFinished())
            ++requests[reply->url().path()];
    }
    int total = 0;
    for (const int count : requests)
        total += count;
    std::printf("seconds %.1f\ncpu_ms %.1f\nrequests %d\n", elapsed.elapsed() / 1000.0, cpu, total);
    for (auto it = requests.cbegin(); it != requests.cend(); ++it)
        std::printf("route %s %d\n", qPrintable(it.key()), it.value());
    return 0;
}
