// Plays a card image to vpcd until told to stop. Commands on standard input,
// one a line: "insert", "remove", "quit".
#include "virtualcard/cardimage.h"
#include "virtualcard/vpcdcard.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vumo-virtualcard"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Virtual smart card for vpcd (pcscd's virtual reader)."));
    parser.addHelpOption();
    const QCommandLineOption imageOption(QStringLiteral("image"), QStringLiteral("Card image (JSON fixture)."),
                                         QStringLiteral("file"));
    const QCommandLineOption slotOption(QStringLiteral("slot"),
                                        QStringLiteral("Reader slot: 0 = \"Virtual PCD 00 00\", 1 = \"... 00 01\"."),
                                        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address vpcd listens on."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption insertOption(QStringLiteral("insert"), QStringLiteral("Insert the card at once."));
    parser.addOptions({imageOption, slotOption, hostOption, insertOption});
    parser.process(app);

    QString error;
    const virtualcard::CardImage image = virtualcard::CardImage::fromFile(parser.value(imageOption), &error);
    if (!image.isValid()) {
        std::cerr << "vumo-virtualcard: " << error.toStdString() << std::endl;
        return 2;
    }
    bool slotOk = false;
    const int slot = parser.value(slotOption).toInt(&slotOk);
    if (!slotOk || slot < 0 || slot > 15) {
        std::cerr << "vumo-virtualcard: slot must be 0 to 15" << std::endl;
        return 2;
    }

    virtualcard::VpcdCard card(image, quint16(virtualcard::VpcdCard::firstPort + slot), parser.value(hostOption));
    const auto insert = [&card] {
        std::cout << (card.insert() ? "inserted" : "insert failed: is pcscd with vpcd running?") << std::endl;
    };
    if (parser.isSet(insertOption))
        insert();

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "insert") {
            insert();
        } else if (line == "remove") {
            card.remove();
            std::cout << "removed" << std::endl;
        } else if (line == "quit") {
            break;
        } else if (!line.empty()) {
            std::cout << "unknown command: " << line << std::endl;
        }
    }
    card.remove();
    return 0;
}
