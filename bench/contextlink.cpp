// Times a change of the library's context by another client until the
// library announces it: a PUT of "currentCardContent" (a card patient) from a
// client of its own until the context service's cardContentChanged, beside a
// bare HTTPS GET of the same context through the library's network access
// manager (the floor), taken in turns so both see the same machine:
//
//   vumo-bench-contextlink --base https://localhost:PORT [--changes 200]
//
// The service's authority is found as the library finds it (OX_SYSTEM_ROOT).
// Prints "change_ms <value>" and "floor_ms <value>" per sample and
// "failures <n>" for bench/run.sh.
#include <VumoUILib/contextservice.h>
#include <VumoUILib/webservice.h>
#include <VumoUILib/webservice/localcontextprovider.h>
#include <VumoUILib/webservice/request/localservicecall.h>
#include <VumoUILib/webserviceprovider.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

using webservice::request::LocalServiceCall;

// Turns the event loop until the condition holds; false after the limit.
bool waitFor(const std::function<bool()> &condition, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

QByteArray cardChange(int index)
{
    const QJsonObject patient{{QStringLiteral("resourceType"), QStringLiteral("Patient")},
                              {QStringLiteral("id"), QStringLiteral("vumocard_bench_%1_patient").arg(index)}};
    return QJsonDocument(QJsonObject{{QStringLiteral("currentCardContent"), QJsonArray{patient}}}).toJson();
}

bool finished(QNetworkReply *reply)
{
    const bool ok = waitFor([reply] { return reply->isFinished(); }) && reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption baseOption(QStringLiteral("base"), QStringLiteral("The service's HTTPS base URL."),
                                        QStringLiteral("url"));
    const QCommandLineOption countOption(QStringLiteral("changes"), QStringLiteral("Changes to time."),
                                         QStringLiteral("n"), QStringLiteral("200"));
    parser.addOptions({baseOption, countOption});
    parser.process(application);
    const QString base = parser.value(baseOption);
    const int count = parser.value(countOption).toInt();
    if (base.isEmpty() || count < 1) {
        std::fprintf(stderr, "usage: vumo-bench-contextlink --base URL [--changes N]\n");
        return 2;
    }

    WebServiceProvider provider(base);
    WebService factory(provider);
    std::unique_ptr<webservice::LocalContextProvider> local(factory.createLocalContextProvider(base, QString()));
    ContextService contextService;
    contextService.reconnectToLocalContextProvider(local.get());
    QString card;
    QObject::connect(&contextService.provider(), &context::Provider::cardContentChanged,
                     [&card](const domain::Patient &patient) { card = patient.id(); });
    bool available = false;
    QObject::connect(&contextService.provider(), &context::Provider::serviceAvailableChanged,
                     [&available](bool now) { available = now; });
    contextService.initialize();
    if (local->contextId().isEmpty() || !waitFor([&] { return available; })) {
        std::fprintf(stderr, "vumo-bench-contextlink: no context at %s\n", qPrintable(base));
        return 1;
    }
    const QString contextUrl = base + QStringLiteral("/context/") + local->contextId();

    // The other client, with a connection and cookies of its own.
    QNetworkAccessManager other;
    QNetworkRequest change = LocalServiceCall::networkRequest(contextUrl);
    change.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QNetworkRequest read = LocalServiceCall::networkRequest(contextUrl);

    int failures = 0;
    QElapsedTimer timer;
    // Ten rounds to warm up connections and caches, then the samples.
    for (int i = -10; i < count; ++i) {
        const QString expected = QStringLiteral("vumocard_bench_%1_patient").arg(i + 10);
        timer.start();
        QNetworkReply *put = other.put(change, cardChange(i + 10));
        const bool seen = waitFor([&] { return card == expected; });
        const double changeMs = timer.nsecsElapsed() / 1e6;
        failures += finished(put) && seen ? 0 : 1;

        timer.start();
        const bool got = finished(provider.networkAccessManager()->get(read));
        const double floorMs = timer.nsecsElapsed() / 1e6;
        failures += got ? 0 : 1;
        if (i >= 0)
            std::printf("change_ms %.3f\nfloor_ms %.3f\n", changeMs, floorMs);
    }
    std::printf("changes %d\nfailures %d\n", count, failures);
    return failures == 0 ? 0 : 1;
}
