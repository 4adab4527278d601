// Runs one fake peer from its fixture until it is stopped, printing every
// request it receives as a line of JSON:
//
//   vumo-fakepeer --fixture hinclient [--port 5017]
//                 [--certificate server.pem --key server.key
//                  [--client-authority ca.pem [--require-client-certificate]]]
#include <fakepeers/fakepeer.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2];

void onSignal(int)
{
    const char byte = 1;
    (void)::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A fake outside peer on 127.0.0.1, answering from a fixture."));
    parser.addHelpOption();
    const QCommandLineOption fixture(QStringLiteral("fixture"), QStringLiteral("The peer's fixture folder name."), QStringLiteral("name"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (free one when absent)."), QStringLiteral("port"));
    const QCommandLineOption certificate(QStringLiteral("certificate"), QStringLiteral("Server certificate (PEM) for HTTPS."), QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Server key (PEM) for HTTPS."), QStringLiteral("file"));
    const QCommandLineOption clientAuthority(QStringLiteral("client-authority"), QStringLiteral("Authority of client certificates (PEM)."), QStringLiteral("file"));
    const QCommandLineOption requireClient(QStringLiteral("require-client-certificate"), QStringLiteral("Refuse clients without a certificate."));
    parser.addOptions({fixture, port, certificate, key, clientAuthority, requireClient});
    parser.process(application);
    if (!parser.isSet(fixture))
        parser.showHelp(2);

    fakepeers::TlsSettings tls;
    tls.certificateFile = parser.value(certificate);
    tls.keyFile = parser.value(key);
    tls.clientAuthorityFiles = parser.values(clientAuthority);
    tls.requireClientCertificate = parser.isSet(requireClient);
    std::unique_ptr<fakepeers::FakePeer> peer =
        tls.certificateFile.isEmpty() ? std::make_unique<fakepeers::FakePeer>() : std::make_unique<fakepeers::FakePeer>(tls);

    QString why;
    if (!peer->loadFixture(parser.value(fixture), &why) || !peer->start(parser.value(port).toUShort(), &why)) {
        std::fprintf(stderr, "vumo-fakepeer: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(peer->baseUrl()));
    std::fflush(stdout);

    int printed = 0;
    QObject::connect(peer.get(), &fakepeers::FakePeer::requestReceived, [&] {
        const QList<fakepeers::Request> requests = peer->requests();
        for (; printed < requests.size(); ++printed)
            std::printf("%s\n", QJsonDocument(requests.at(printed).toJson()).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    });

    if (::pipe(signalPipe) != 0)
        return 1;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier stopper(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopper, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    return application.exec();
}
