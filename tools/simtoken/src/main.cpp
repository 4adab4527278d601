// vumo-simtoken: a simulated security token on a TCP address and, when
// asked, on a directory laid out as the token's volume. Runs until it gets
// SIGINT or SIGTERM.
#include "simtoken/servers.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vumo-simtoken"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated security token"));
    parser.addHelpOption();
    const QCommandLineOption address({QStringLiteral("a"), QStringLiteral("address")},
                                     QStringLiteral("Loopback address to listen on (127.x.y.z)."), QStringLiteral("ip"),
                                     QStringLiteral("127.0.0.1"));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("TCP port (0 picks a free one)."), QStringLiteral("port"),
                                  QStringLiteral("10000"));
    const QCommandLineOption volume(QStringLiteral("volume"),
                                    QStringLiteral("Also serve the volume files in this directory."),
                                    QStringLiteral("dir"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Serial number, 16 hex digits."),
                                    QStringLiteral("hex"));
    const QCommandLineOption pin(QStringLiteral("pin"), QStringLiteral("The token's PIN."), QStringLiteral("digits"),
                                 QStringLiteral("1234"));
    const QCommandLineOption keypad(QStringLiteral("keypad"),
                                    QStringLiteral("Keypad script per PIN entry (digits, '.' pause, 'c' cancel); repeatable."),
                                    QStringLiteral("script"));
    const QCommandLineOption card(QStringLiteral("card"),
                                  QStringLiteral("A virtual card image for reader 1 (SIM size) or 2, as slot:file; repeatable."),
                                  QStringLiteral("slot:file"));
    parser.addOptions({address, port, volume, serial, pin, keypad, card});
    parser.process(app);

    simtoken::TokenConfig config;
    config.pin = parser.value(pin).toStdString();
    if (parser.isSet(keypad)) {
        config.keypadScripts.clear();
        for (const QString &script : parser.values(keypad))
            config.keypadScripts.push_back(script.toStdString());
    }
    if (parser.isSet(serial)) {
        const QByteArray bytes = QByteArray::fromHex(parser.value(serial).toLatin1());
        if (bytes.size() != 8) {
            std::fprintf(stderr, "serial number needs 16 hexadecimal digits\n");
            return 2;
        }
        std::copy(bytes.begin(), bytes.end(), config.serial.begin());
    }

    // Signals are taken by sigwait below, not by the server threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    simtoken::SimToken token(config);
    for (const QString &value : parser.values(card)) {
        const int colon = value.indexOf(QLatin1Char(':'));
        const uint slot = value.left(colon).toUInt();
        if (colon < 0 || (slot != 1 && slot != 2) || !token.insertCard(slot, value.mid(colon + 1).toStdString())) {
            std::fprintf(stderr, "cannot put the card %s into a reader\n", qPrintable(value));
            return 2;
        }
    }
    simtoken::TcpServer tcp(token, parser.value(address).toStdString(), parser.value(port).toUShort());
    if (!tcp.start()) {
        std::fprintf(stderr, "cannot listen on %s:%s\n", qPrintable(parser.value(address)), qPrintable(parser.value(port)));
        return 1;
    }
    simtoken::VolumeServer drive(token, parser.value(volume).toStdString());
    if (parser.isSet(volume)) {
        if (!simtoken::VolumeServer::prepareVolume(parser.value(volume).toStdString())) {
            std::fprintf(stderr, "cannot prepare the volume files in %s\n", qPrintable(parser.value(volume)));
            return 1;
        }
        drive.start();
    }
    std::printf("listening on %s:%u\n", tcp.address().c_str(), unsigned(tcp.port()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    drive.stop();
    tcp.stop();
    return 0;
}
