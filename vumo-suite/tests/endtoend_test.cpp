// The whole system end to end: the Vumo executable (vumoprocesstest.h) with
// the local service as a process over HTTPS (device, context and test
// plug-ins), pcscd with its virtual readers and a virtual insurance card,
// trayer, xdotool as the user's keyboard and mouse and, for typing, a
// program of another process in front. The test plug-in stands in for the
// practice software's plug-in: it answers "/mediwincb/configuration" when a
// test asks for it.
#include "vumoprocesstest.h"

#include <keychain/keychain.h>
#include <pcsctestsupport.h>
#include <testsupport/scriptedroutes.h>
#include <notificationserver/testsessionbus.h>
#include <typingtarget/typingtargetprocess.h>
#include <virtualcard/vpcdcard.h>

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

namespace {

using testsupport::ScriptedAnswer;
using testsupport::ServiceProcess;

// The card in the first virtual reader, as its fixture has it: the patient's
// name and the insured person's number (the VeKa number), which is the
// number typed.
const char *const cardFixture = "insurance-card-gen1.json";
const QString cardFamilyName = QStringLiteral("Müller-Lüthi");
const QString cardNumber = QStringLiteral("7560000000001");

// What a screen reader learns of the desktop: the AT-SPI registry on the
// session's accessibility bus, which Qt applications join when accessibility
// is on. A menu is a popup, outside its application's tree, so it is found
// by the "showing" state change it sends as it opens.
class AccessibilityReader : public QObject
{
    Q_OBJECT

public:
    AccessibilityReader()
    {
        QDBusInterface launcher(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
        const QDBusReply<QString> address = launcher.call(QStringLiteral("GetAddress"));
        if (!address.isValid())
            return;
        m_address = address.value();
        m_bus = QDBusConnection::connectToBus(m_address, busName);
        m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
                      this, SLOT(stateChanged(QDBusMessage)));
        // Applications send only the events somebody registered for.
        const QDBusMessage registered =
            call({registryService(), QDBusObjectPath(QStringLiteral("/org/a11y/atspi/registry"))},
                 QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
                 {QStringLiteral("object:"), QStringList(), QString()});
        m_registered = registered.type() == QDBusMessage::ReplyMessage;
    }
    ~AccessibilityReader() override { QDBusConnection::disconnectFromBus(busName); }

    bool isListening() const { return m_bus.isConnected() && m_registered; }
    QString address() const { return m_address; }

    // Whether an application of this name joined the registry.
    bool hasApplication(const QString &applicationName) const
    {
        for (const Node &application : children({registryService(), rootPath()})) {
            if (name(application) == applicationName)
                return true;
        }
        return false;
    }

    // The names of the visible entries of the menus that opened and still
    // show, in order.
    QStringList shownMenuEntries() const
    {
        QStringList entries;
        for (const Node &menu : m_shown) {
            if (!roleName(menu).contains(QLatin1String("menu")) || !hasState(menu, showingState))
                continue;
            for (const Node &entry : children(menu)) {
                if (roleName(entry) == QLatin1String("menu item") && hasState(entry, visibleState))
                    entries << name(entry);
            }
        }
        return entries;
    }

private slots:
    void stateChanged(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.value(0).toString() == QLatin1String("showing") && arguments.value(1).toInt() == 1)
            m_shown << Node(message.service(), QDBusObjectPath(message.path()));
    }

private:
    using Node = QPair<QString, QDBusObjectPath>;
    // Bits of the state set.
    static constexpr int showingState = 25;
    static constexpr int visibleState = 30;
    static constexpr const char *busName = "accessibility";

    static QString registryService() { return QStringLiteral("org.a11y.atspi.Registry"); }
    static QDBusObjectPath rootPath() { return QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root")); }

    QDBusMessage call(const Node &node, const QString &interface, const QString &method,
                      const QVariantList &arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(node.first, node.second.path(), interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 5000);
    }

    QDBusMessage accessible(const Node &node, const QString &method) const
    {
        return call(node, QStringLiteral("org.a11y.atspi.Accessible"), method);
    }

    QList<Node> children(const Node &node) const
    {
        QList<Node> nodes;
        const QDBusMessage reply = accessible(node, QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return nodes;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            Node child;
            list.beginStructure();
            list >> child.first >> child.second;
            list.endStructure();
            nodes << child;
        }
        list.endArray();
        return nodes;
    }

    QString roleName(const Node &node) const
    {
        return accessible(node, QStringLiteral("GetRoleName")).arguments().value(0).toString();
    }

    bool hasState(const Node &node, int bit) const
    {
        const QDBusMessage reply = accessible(node, QStringLiteral("GetState"));
        QList<uint> words;
        reply.arguments().value(0).value<QDBusArgument>() >> words;
        return words.size() > bit / 32 && (words.at(bit / 32) & (1u << (bit % 32)));
    }

    QString name(const Node &node) const
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    }

    QString m_address;
    QDBusConnection m_bus{QString()};
    bool m_registered = false;
    QList<Node> m_shown;
};

class EndToEndTest : public VumoProcessTest
{
protected:
    void SetUp() override
    {
        VumoProcessTest::SetUp();
        // pcscd and its readers serve every test of the machine: a card of
        // another test may still be in the reader for a while.
        ASSERT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false, waitMs)) << "a card is left in the reader";
        startNotificationServer();
        tray = std::make_unique<xsession::TrayHost>();
        ASSERT_TRUE(tray->isRunning()) << qPrintable(tray->error());
    }

    void TearDown() override
    {
        if (card)
            card->remove();
        if (HasFailure() && service)
            std::cerr << "service:\n" << service->log().toStdString() << std::endl;
        VumoProcessTest::TearDown();
    }

    // The local service over HTTPS, reading only the first virtual reader;
    // with the practice software's answer when it is to be found. The library
    // is aimed at it and trusts the authority it generated.
    // A new service unless the test made its own.
    void startCardService(bool practiceSoftwareFound, bool newService = true)
    {
        if (newService || !service)
            service = std::make_unique<ServiceProcess>(ServiceProcess::DevicePlugin | ServiceProcess::ContextPlugin
                                                       | ServiceProcess::TestPlugin);
        service->setSettings(
            "[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=" + smartcardtest::slot0.toUtf8() + '\n', "https");
        QString why;
        ASSERT_TRUE(service->start(&why)) << qPrintable(why);
        if (practiceSoftwareFound) {
            const QJsonObject configuration{{"softwarestatus", "mediwincbfound"},
                                            {"communicationstatus", "notconfigured"},
                                            {"communicationfolder", ""},
                                            {"inputfolder", ""},
                                            {"outputfolder", ""}};
            ASSERT_TRUE(testsupport::ScriptedRoutes(*service).script(
                QStringLiteral("GET"), QStringLiteral("/mediwincb/configuration"),
                ScriptedAnswer::json(QJsonDocument(configuration).toJson(QJsonDocument::Compact))));
        }
        QSettings settings(VumoUILib::buildconstants::organizationDomain(), QStringLiteral("VumoUI"));
        settings.setValue(webservice::localServiceProtocolKey(), QStringLiteral("https"));
        settings.setValue(webservice::localServiceHostKey(), QStringLiteral("127.0.0.1"));
        settings.setValue(webservice::localServicePortKey(), QString::number(service->port()));
        settings.setValue(webservice::localServiceAuthorityKey(), service->authorityFile());
    }

    // The user's switches; the card's patient is opened in the search bar
    // whenever the bar opens on a card. The virtual readers have no type, so
    // typing follows the setting with an empty type.
    static void setUserSettings(bool openSearchBarOnCard, bool typeNumber)
    {
        QSettings settings(VumoUILib::buildconstants::organizationDomain(), QStringLiteral("VumoUI"));
        settings.setValue(QStringLiteral("hotKeyEnabled"), true);
        settings.setValue(QStringLiteral("openSearchBarOnCard"), openSearchBarOnCard);
        settings.setValue(QStringLiteral("openPatientOnCard"), openSearchBarOnCard);
        settings.setValue(QStringLiteral("writeVekaNumberToKeyboardOnCard."), typeNumber);
    }

    // Vumo up to its tray icon, with the context on the service created.
    QProcess *startVumoIntoTheTray()
    {
        QProcess *vumo = startVumo({});
        EXPECT_TRUE(waitForLog(QStringLiteral("Fetching notification settings: "))) << qPrintable(log());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(icon = trayIcon(vumo)).isEmpty(); }, startMs));
        return vumo;
    }

    // Vumo's visible windows besides its tray icon: the search-bar window,
    // and the tray menu while it is open.
    QStringList otherWindows(const QProcess *vumo) const
    {
        QStringList windows = visibleWindows(vumo);
        windows.removeAll(icon);
        return windows;
    }
    bool searchBarShown(const QProcess *vumo) const { return !otherWindows(vumo).isEmpty(); }

    void insertCard(const char *fixture = cardFixture)
    {
        QString error;
        const virtualcard::CardImage image =
            virtualcard::CardImage::fromFile(QStringLiteral(VIRTUALCARD_FIXTURES_DIR "/") + fixture, &error);
        ASSERT_TRUE(image.isValid()) << qPrintable(error);
        card = std::make_unique<virtualcard::VpcdCard>(image, virtualcard::VpcdCard::firstPort);
        ASSERT_TRUE(card->insert()) << "is pcscd with vpcd running (scripts/test-services.sh start)?";
    }

    // A default profile with the practice's ZSR number, as the user left it,
    // in the folder where Vumo keeps its profiles.
    static void writeProfileWithZsrNumber()
    {
        const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/VumoUI/profiles/Def001");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/credentials.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"name": "Praxis", "default": true, "credentials": [
            {"id": "zsr", "type": "identifier", "service": "VeKa", "primaryId": "Z123456"}]})");
    }

    // The context the library created on the service, as the service holds it.
    QJsonObject libraryContext()
    {
        const QRegularExpressionMatch created =
            QRegularExpression(QStringLiteral("context created with id \"([a-zA-Z0-9]+)\"")).match(log());
        if (!created.hasMatch())
            return QJsonObject();
        const testsupport::HttpReply reply =
            service->request(QStringLiteral("GET"), QStringLiteral("/context/") + created.captured(1));
        return reply.status == 200 ? QJsonDocument::fromJson(reply.body).object() : QJsonObject();
    }

    // Whether the context's current card content is the card's: its patient's name and number.
    bool contextHoldsTheCard()
    {
        const QJsonValue content = libraryContext().value(QStringLiteral("currentCardContent"));
        const QString text = QString::fromUtf8(QJsonDocument(content.toArray()).toJson(QJsonDocument::Compact));
        return text.contains(cardFamilyName) && text.contains(cardNumber);
    }

    // Whether two pictures differ in more than a few dots: a busy indicator
    // turns all the time, a panel that opens moves a good part of the picture.
    static bool differsMuch(const QImage &one, const QImage &other)
    {
        if (one.size() != other.size())
            return true;
        int different = 0;
        for (int y = 0; y < one.height(); ++y) {
            for (int x = 0; x < one.width(); ++x)
                different += one.pixel(x, y) != other.pixel(x, y);
        }
        return different > one.width() * one.height() / 200;
    }

    // Waits until the lower part of the window, where panels open below the
    // search line, has looked the same for a moment: its animations ended.
    static bool waitForStillPicture(const QString &window)
    {
        bool ok = false;
        QHash<QString, int> geometry;
        for (const QString &line : xsession::xdotool({"getwindowgeometry", "--shell", window}, &ok).split('\n'))
            geometry.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
        if (!ok)
            return false;
        const int top = geometry.value("HEIGHT") / 3;
        QImage last;
        QElapsedTimer unchanged;
        return QTest::qWaitFor(
            [&] {
                const QImage now = QGuiApplication::primaryScreen()
                                       ->grabWindow(0, geometry.value("X"), geometry.value("Y") + top,
                                                    geometry.value("WIDTH"), geometry.value("HEIGHT") - top)
                                       .toImage();
                if (differsMuch(now, last)) {
                    last = now;
                    unchanged.start();
                }
                return unchanged.elapsed() >= 400;
            },
            waitMs);
    }

    // Control+Space as the user presses it.
    static void pressHotKey() { xsession::xdotool({"key", "ctrl+space"}); }

    // Quits by the tray menu's last entry. The menu is mapped by the same
    // connection as any window Vumo mapped before, so once it shows, an
    // earlier search-bar window would show too.
    void openMenuAndQuit(QProcess *vumo)
    {
        ASSERT_TRUE(openTrayMenu(vumo, icon));
        EXPECT_EQ(otherWindows(vumo).size(), 1) << "a window besides the menu";
        xsession::xdotool({"key", "Up", "Return"});
        ASSERT_TRUE(finishes(vumo)) << qPrintable(log());
        EXPECT_EQ(vumo->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(vumo->exitCode(), 0);
    }

    std::unique_ptr<xsession::TrayHost> tray;
    std::unique_ptr<virtualcard::VpcdCard> card;
    QString icon;
};

TEST_F(EndToEndTest, CardOpensTheSearchBarWithItsPatient)
{
    startCardService(true);
    setUserSettings(true, false);
    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(waitForLog(QStringLiteral("Settings override hotkey setting :enabled"))) << qPrintable(log());
    EXPECT_FALSE(searchBarShown(vumo));

    insertCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return searchBarShown(vumo); }, waitMs)) << qPrintable(log());
    ASSERT_TRUE(QTest::qWaitFor([&] { return contextHoldsTheCard(); }, waitMs))
        << QJsonDocument(libraryContext()).toJson().toStdString();
    // The bar's patient model has the card's patient, and its panel has opened.
    ASSERT_TRUE(waitForLog(QStringLiteral("[ch.orlaxe.vumo.vumoui.modelContext] setPatient() general patient data updated")));
    ASSERT_TRUE(waitForStillPicture(otherWindows(vumo).value(0)));
    saveScreenshot(QStringLiteral("endtoend-card-search-bar.png"));
}

TEST_F(EndToEndTest, TrayMenuOpensOnALeftClickShowsTheReaderStatusAndQuitsByKeyboard)
{
    startCardService(false);
    // The menu's entries are read as a screen reader reads them. The bus's
    // address goes on the root window, as the accessibility bus launcher of
    // a desktop session puts it, so that the application connects as it starts.
    AccessibilityReader accessibility;
    ASSERT_TRUE(accessibility.isListening());
    bool announced = false;
    xsession::run(QStringLiteral("xprop"), {"-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", accessibility.address()},
                  &announced);
    ASSERT_TRUE(announced);
    env->setEnv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibility.hasApplication(QStringLiteral("VumoUI")); }, waitMs));
    // The reader status, computed from the service's reader list, reached the tray.
    ASSERT_TRUE(waitForLog(QStringLiteral("Handle \"SET_READER_STATUS\""))) << qPrintable(log());

    // A left click opens it, as on a menu bar.
    ASSERT_TRUE(openTrayMenu(vumo, icon, 1));
    saveScreenshot(QStringLiteral("endtoend-tray-menu.png"));
    // The virtual readers' names carry neither maker's name: no reader of ours.
    QStringList entries;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(entries = accessibility.shownMenuEntries()).isEmpty(); }, waitMs));
    EXPECT_EQ(entries, QStringList({QStringLiteral("No card reader connected."), QStringLiteral("Check for updates"),
                                    QStringLiteral("About Vumo"), QStringLiteral("Quit")}));
    // "Quit", the last entry.
    xsession::xdotool({"key", "Up", "Return"});
    ASSERT_TRUE(finishes(vumo)) << qPrintable(log());
    EXPECT_EQ(vumo->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vumo->exitCode(), 0);
}

TEST_F(EndToEndTest, ControlSpaceShowsAndHidesTheSearchBar)
{
    startCardService(true);
    setUserSettings(true, false);
    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(waitForLog(QStringLiteral("Settings override hotkey setting :enabled"))) << qPrintable(log());

    pressHotKey();
    ASSERT_TRUE(QTest::qWaitFor([&] { return searchBarShown(vumo); }, waitMs)) << qPrintable(log());
    saveScreenshot(QStringLiteral("endtoend-hot-key-search-bar.png"));
    pressHotKey();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !searchBarShown(vumo); }, waitMs)) << qPrintable(log());
    EXPECT_EQ(log().count(QStringLiteral("Hot key event")), 2);
}

// Each text the line edit reported while the number was typed digit by digit.
QStringList typedDigitByDigit(const QString &number)
{
    QStringList texts;
    for (int length = 1; length <= number.size(); ++length)
        texts << number.left(length);
    return texts;
}

TEST_F(EndToEndTest, CardNumberIsTypedIntoTheProgramInFront)
{
    startCardService(true);
    setUserSettings(false, true);
    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(waitForLog(QStringLiteral("Settings override hotkey setting :enabled"))) << qPrintable(log());
    typingtarget::TypingTargetProcess target(qgetenv("DISPLAY"));
    ASSERT_TRUE(target.start()) << qPrintable(target.error());

    insertCard();
    ASSERT_TRUE(target.waitForTexts(cardNumber.size(), waitMs)) << qPrintable(log());
    // Nothing else reaches the program, up to Vumo's end.
    openMenuAndQuit(vumo);
    EXPECT_EQ(target.texts(), typedDigitByDigit(cardNumber));
}

TEST_F(EndToEndTest, WithoutThePracticeSoftwareNeitherCardNorHotKeyOpenTheSearchBar)
{
    // The service has no answer for the practice software: the hot key stays
    // switched off as the application set it, whatever the user's setting.
    startCardService(false);
    setUserSettings(true, true);
    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(waitForLog(QStringLiteral("Error encountered getting the mediwincb configuration."))) << qPrintable(log());
    typingtarget::TypingTargetProcess target(qgetenv("DISPLAY"));
    ASSERT_TRUE(target.start()) << qPrintable(target.error());

    insertCard();
    ASSERT_TRUE(target.waitForTexts(cardNumber.size(), waitMs)) << qPrintable(log());
    ASSERT_TRUE(QTest::qWaitFor([&] { return contextHoldsTheCard(); }, waitMs));
    pressHotKey();
    ASSERT_TRUE(waitForLog(QStringLiteral("Hot key event"))) << qPrintable(log());

    // The menu is the only window that opens.
    openMenuAndQuit(vumo);
    EXPECT_EQ(target.texts(), typedDigitByDigit(cardNumber));
    EXPECT_FALSE(log().contains(QStringLiteral("Settings override hotkey setting")));
}

// The card whose every card-holder field holds a value found nowhere else,
// each as the card has it and as the system writes it on. The last four
// digits of a number may be logged, anything longer of it may not.
const char *const distinctiveCardFixture = "insurance-card-distinctive.json";
struct CardHolderValue
{
    QString field;
    QString value;
    bool inContext; // as the service's context holds the card
};
const CardHolderValue cardHolderValues[] = {
    {"family name", QStringLiteral("Quarzbrunner-Okafor"), true},
    {"given names", QStringLiteral("Zebulon Wilfried"), true},
    {"date of birth, as on the card", QStringLiteral("19370823"), false},
    {"date of birth", QStringLiteral("1937-08-23"), true},
    {"date of birth, as shown", QStringLiteral("23.08.1937"), false},
    {"card-holder identifier", QStringLiteral("80756048213957160472"), true},
    {"card-holder identifier without its last four digits", QStringLiteral("8075604821395716"), false},
    {"card-holder identifier, as shown", QStringLiteral("807.5604.8213.95"), false},
    {"insured person's number", QStringLiteral("7569217384653"), true},
    {"insured person's number without its last four digits", QStringLiteral("756921738"), false},
};
const QString cardFamilyNames = QStringLiteral("Quarzbrunner-Okafor");
const QString cardGivenNames = QStringLiteral("Zebulon Wilfried");
const QDate cardBirthDate(1937, 8, 23);
const QString cardHolderNumbers[] = {QStringLiteral("80756048213957160472"), QStringLiteral("7569217384653")};

// What a log line could hold of the card holder in any form the code can
// print: each name alone, the date of birth as ISO, Swiss, card and Qt's text
// form with and without the weekday, and every run of eight or more
// consecutive digits of each number.
QList<CardHolderValue> cardHolderForms()
{
    QList<CardHolderValue> forms(std::begin(cardHolderValues), std::end(cardHolderValues));
    for (const QString &names : {cardFamilyNames, cardGivenNames}) {
        for (const QString &name : names.split(QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts)) {
            if (name.size() >= 3)
                forms.append({QStringLiteral("name ") + name, name, false});
        }
    }
    const QString textDate = cardBirthDate.toString();
    for (const QString &date : {cardBirthDate.toString(Qt::ISODate), cardBirthDate.toString(QStringLiteral("dd.MM.yyyy")),
                                cardBirthDate.toString(QStringLiteral("yyyyMMdd")), textDate,
                                textDate.section(QLatin1Char(' '), 1)})
        forms.append({QStringLiteral("date of birth as ") + date, date, false});
    for (const QString &number : cardHolderNumbers) {
        for (int length = 8; length <= number.size(); ++length) {
            for (int from = 0; from + length <= number.size(); ++from)
                forms.append({QStringLiteral("digits of ") + number, number.mid(from, length), false});
        }
    }
    return forms;
}

// The lines of a text that hold the value.
QStringList linesWith(const QString &text, const QString &value)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.contains(value))
            lines << line.left(300);
    }
    return lines;
}

// Every file below the folder whose name says it is a log ("x.log", "x.log.1").
QStringList logFilesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().contains(QLatin1String(".log")))
            files << it.filePath();
    }
    return files;
}

// The card goes through the whole system: the service with debug logging as
// installed reads it, puts it into the context and answers the practice
// software's request for the cards, Vumo opens the search bar on it, the user finds the patient by name, opens its details, and finds and
// takes the practice's profile. Then no log file and no output of a process
// holds any card-holder value.
TEST_F(EndToEndTest, NoCardHolderDataInAnyLog)
{
    writeProfileWithZsrNumber();
    // The export on its failure road: a folder that cannot take the card's
    // file, whose name holds the insured person's number (a folder stands in
    // its place, which stops root too). The service reads the setting from
    // its system-scope settings, which the test's environment keeps in a
    // folder of its own ($XDG_CONFIG_DIRS).
    service = std::make_unique<ServiceProcess>(ServiceProcess::DevicePlugin | ServiceProcess::ContextPlugin
                                               | ServiceProcess::TestPlugin);
    const QString exportFolder = env->path(QStringLiteral("export"));
    ASSERT_TRUE(QDir().mkpath(exportFolder + QStringLiteral("/adm_") + cardHolderNumbers[1] + QStringLiteral(".xml")));
    {
        const QString systemSettings = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS")).section(QLatin1Char(':'), 0, 0);
        ASSERT_FALSE(systemSettings.isEmpty());
        ASSERT_TRUE(QDir().mkpath(systemSettings + QStringLiteral("/Orlaxe")));
        QFile settings(systemSettings + QStringLiteral("/Orlaxe/Vumo-Service.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[ch.orlaxe.vumo-service.context]\nxml.directory=" + exportFolder.toUtf8() + "\n");
    }
    startCardService(true, false);
    {
        QSettings settings(VumoUILib::buildconstants::organizationDomain(), QStringLiteral("VumoUI"));
        settings.setValue(QStringLiteral("hotKeyEnabled"), true);
        settings.setValue(QStringLiteral("openSearchBarOnCard"), true);
        settings.setValue(QStringLiteral("openPatientOnCard"), false);
        settings.setValue(QStringLiteral("writeVekaNumberToKeyboardOnCard."), false);
    }
    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(waitForLog(QStringLiteral("Settings override hotkey setting :enabled"))) << qPrintable(log());

    insertCard(distinctiveCardFixture);
    ASSERT_TRUE(QTest::qWaitFor([&] { return searchBarShown(vumo); }, waitMs)) << qPrintable(log());
    // The values are long and unusual, and the card carried them into the
    // system: a value found in no log was kept out of it, not missed.
    QString context;
    const auto contextHoldsEveryValue = [&] {
        context = QString::fromUtf8(QJsonDocument(libraryContext()).toJson(QJsonDocument::Compact));
        for (const CardHolderValue &entry : cardHolderValues) {
            if (entry.inContext && !context.contains(entry.value))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(contextHoldsEveryValue, waitMs)) << qPrintable(context);
    for (const CardHolderValue &entry : cardHolderValues)
        EXPECT_GE(entry.value.size(), 8) << qPrintable(entry.field);
    // The export tried and failed, saying where.
    ASSERT_TRUE(service->waitForLog(QStringLiteral(" in place in ") + exportFolder)) << qPrintable(service->log());
    // The practice software asks for the cards, as it does over XML-RPC.
    const testsupport::HttpReply cards = service->request(
        QStringLiteral("POST"), QStringLiteral("/RPC2"),
        "<?xml version=\"1.0\"?><methodCall><methodName>w8crm.getCards</methodName><params/></methodCall>",
        {QStringLiteral("-H"), QStringLiteral("Content-Type: text/xml")});
    ASSERT_EQ(cards.status, 200);
    ASSERT_TRUE(cards.body.contains("Quarzbrunner-Okafor")) << cards.body.left(2000).constData();

    // The patient by the family name as the user types it, its details by Return.
    const QString bar = otherWindows(vumo).value(0);
    xsession::xdotool({"type", "--delay", "20", "Quarzbrunner"});
    ASSERT_TRUE(waitForLog(QStringLiteral("previewPatient() id"))) << qPrintable(log());
    xsession::xdotool({"key", "Return"});
    ASSERT_TRUE(waitForLog(QStringLiteral("[ch.orlaxe.vumo.vumoui.modelContext] setPatient() general patient data updated")))
        << qPrintable(log());
    ASSERT_TRUE(waitForStillPicture(bar));
    saveScreenshot(QStringLiteral("endtoend-no-card-data-details.png"));
    // The profile by its name.
    xsession::xdotool({"type", "--delay", "20", "Praxis"});
    ASSERT_TRUE(waitForLog(QStringLiteral("Preview item id \"Def001\""))) << qPrintable(log());
    xsession::xdotool({"key", "Return"});
    ASSERT_TRUE(waitForLog(QStringLiteral("setUserProfile() new data...update"))) << qPrintable(log());
    xsession::xdotool({"key", "Escape"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !searchBarShown(vumo); }, waitMs)) << qPrintable(log());
    openMenuAndQuit(vumo);
    // The service writes what it logged as it ends.
    service->stop();

    QMap<QString, QString> outputs;
    outputs.insert(QStringLiteral("Vumo's standard output"), QString::fromLocal8Bit(vumo->readAllStandardOutput()));
    outputs.insert(QStringLiteral("Vumo's standard error"), QString::fromLocal8Bit(vumo->readAllStandardError()));
    outputs.insert(QStringLiteral("the service's output"), service->log());
    outputs.insert(QStringLiteral("the helper's output"), helperLog());
    const QStringList files = logFilesBelow(env->path()) + logFilesBelow(service->path(QString()));
    QStringList names;
    for (const QString &file : files) {
        outputs.insert(file, QString::fromUtf8(readFile(file)));
        names << QFileInfo(file).fileName();
    }
    ASSERT_TRUE(names.contains(QStringLiteral("Vumo.log"))) << qPrintable(files.join('\n'));
    ASSERT_TRUE(names.contains(QStringLiteral("vumo-service.log"))) << qPrintable(files.join('\n'));
    // The card went through the logs: each part logged its way.
    EXPECT_TRUE(outputs.value(stateHome + QStringLiteral("/Vumo/Vumo.log")).contains(QStringLiteral("setPatient()")));
    EXPECT_TRUE(service->waitForLog(QStringLiteral("Card inserted.")));

    for (const CardHolderValue &entry : cardHolderForms()) {
        for (auto output = outputs.cbegin(); output != outputs.cend(); ++output) {
            const QStringList lines = linesWith(output.value(), entry.value);
            EXPECT_TRUE(lines.isEmpty()) << qPrintable(entry.field) << " (" << qPrintable(entry.value) << ") in "
                                         << qPrintable(output.key()) << ", " << lines.size() << " lines:\n  "
                                         << qPrintable(lines.mid(0, 5).join("\n  "));
        }
    }
}

// How the whole system comes back when a part of it fails or is missing,
// one case a row: pcscd stopped and started again, the service killed and
// started again, no Secret Service on the bus, a locked keyring whose
// unlock prompt stays open, no notification server, a card already in the
// reader when Vumo starts.
class RecoveryTest : public EndToEndTest
{
protected:
    // The id of the context the library created last.
    QString latestContextId()
    {
        QString id;
        QRegularExpressionMatchIterator created =
            QRegularExpression(QStringLiteral("context created with id \"([a-zA-Z0-9]+)\"")).globalMatch(log());
        while (created.hasNext())
            id = created.next().captured(1);
        return id;
    }

    // The context the library created last, as the service holds it.
    QJsonObject latestLibraryContext()
    {
        const QString id = latestContextId();
        if (id.isEmpty())
            return QJsonObject();
        const testsupport::HttpReply reply = service->request(QStringLiteral("GET"), QStringLiteral("/context/") + id);
        return reply.status == 200 ? QJsonDocument::fromJson(reply.body).object() : QJsonObject();
    }

    // The services of the credentials that the service's bus saw published
    // to this context.
    QStringList credentialsOn(const QString &contextId) const
    {
        QStringList services;
        const testsupport::HttpReply reply = service->request(QStringLiteral("GET"), QStringLiteral("/test/chunks"));
        for (const QJsonValue &chunk : QJsonDocument::fromJson(reply.body).array()) {
            const QJsonObject data = chunk.toObject().value(QStringLiteral("data")).toObject();
            if (data.value(QStringLiteral("event")).toString() == QLatin1String("credential-published")
                && data.value(QStringLiteral("id")).toString() == contextId)
                services << data.value(QStringLiteral("data")).toObject().value(QStringLiteral("service")).toString();
        }
        return services;
    }

    // Whether the device plug-in has read the card and told the bus.
    bool serviceReadTheCard() const
    {
        const testsupport::HttpReply reply = service->request(QStringLiteral("GET"), QStringLiteral("/test/chunks"));
        for (const QJsonValue &chunk : QJsonDocument::fromJson(reply.body).array()) {
            if (chunk.toObject().value(QStringLiteral("event")).toString() == QLatin1String("card-inserted"))
                return true;
        }
        return false;
    }

    bool latestContextHoldsTheCard()
    {
        const QJsonValue content = latestLibraryContext().value(QStringLiteral("currentCardContent"));
        const QString text = QString::fromUtf8(QJsonDocument(content.toArray()).toJson(QJsonDocument::Compact));
        return text.contains(cardFamilyName) && text.contains(cardNumber);
    }

    // The card opens the search bar and reaches the context the library
    // follows; the library's model takes the card's patient.
    void expectCardReachesTheSearchBar(QProcess *vumo, int patientsBefore)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return searchBarShown(vumo); }, waitMs)) << qPrintable(log());
        EXPECT_TRUE(QTest::qWaitFor([&] { return latestContextHoldsTheCard(); }, waitMs))
            << QJsonDocument(latestLibraryContext()).toJson().toStdString();
        EXPECT_TRUE(waitForLog(patientUpdated, patientsBefore + 1, waitMs)) << qPrintable(log());
    }

    // The readers the service reports.
    QJsonArray serviceReaders() const
    {
        const testsupport::HttpReply reply = service->request(QStringLiteral("GET"), QStringLiteral("/vumo/reader/"));
        return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("readers")).toArray();
    }

    const QString patientUpdated =
        QStringLiteral("[ch.orlaxe.vumo.vumoui.modelContext] setPatient() general patient data updated");
};

TEST_F(RecoveryTest, PcscdStoppedAndStartedAgainTheNextCardReachesTheSearchBar)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "restarting pcscd needs root";
    startCardService(true);
    setUserSettings(true, false);
    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(waitForLog(QStringLiteral("Settings override hotkey setting :enabled"))) << qPrintable(log());

    struct Resume
    {
        ~Resume() { smartcardtest::testServices(QStringLiteral("resume")); }
    } resume; // whatever happens, pcscd runs again afterwards
    ASSERT_TRUE(smartcardtest::testServices(QStringLiteral("halt")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return serviceReaders().isEmpty(); }, waitMs));
    ASSERT_TRUE(smartcardtest::testServices(QStringLiteral("resume")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serviceReaders().isEmpty(); }, waitMs));

    EXPECT_FALSE(searchBarShown(vumo));
    insertCard();
    expectCardReachesTheSearchBar(vumo, 0);
}

TEST_F(RecoveryTest, ServiceKilledAndStartedAgainTheNextCardReachesTheSearchBar)
{
    writeProfileWithZsrNumber();
    startCardService(true);
    setUserSettings(true, false);
    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(waitForLog(QStringLiteral("context created with id"))) << qPrintable(log());
    const QString firstContext = latestContextId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return credentialsOn(firstContext) == QStringList{QStringLiteral("VeKa")}; },
                                waitMs))
        << qPrintable(log());

    const QString linkLost = QStringLiteral("onContextProviderServiceAvailableChanged() false");
    const QString linkBack = QStringLiteral("onContextProviderServiceAvailableChanged() true");
    const int lostBefore = log().count(linkLost);
    const int linksBefore = log().count(linkBack);
    service->kill();
    // The library notices: its context link fails.
    ASSERT_TRUE(waitForLog(linkLost, lostBefore + 1, waitMs)) << qPrintable(log());
    QString why;
    ASSERT_TRUE(service->start(&why)) << qPrintable(why);
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    // The library's recovery loop follows its context on the restarted service.
    ASSERT_TRUE(waitForLog(linkBack, linksBefore + 1, waitMs)) << qPrintable(log());
    std::cerr << "context link back " << sinceRestart.elapsed() << " ms after the service's restart" << std::endl;

    insertCard();
    expectCardReachesTheSearchBar(vumo, 0);
    std::cerr << "card in the search bar " << sinceRestart.elapsed() << " ms after the service's restart" << std::endl;
    RecordProperty("cardAfterRestartMs", int(sinceRestart.elapsed()));

    // The restarted service knew nothing of the credentials: they came again,
    // to the context the library made on it (under the id it had, if free).
    const QString newContext = latestContextId();
    EXPECT_TRUE(QTest::qWaitFor([&] { return credentialsOn(newContext) == QStringList{QStringLiteral("VeKa")}; },
                                waitMs))
        << newContext.toStdString() << qPrintable(log());
}

TEST_F(RecoveryTest, CardAlreadyInTheReaderWhenVumoStartsIsThereWithoutReinsertingIt)
{
    startCardService(true);
    setUserSettings(true, false);
    insertCard();
    // The service has read the card before Vumo asks for anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return serviceReadTheCard(); }, waitMs)) << qPrintable(service->log());

    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return latestContextHoldsTheCard(); }, waitMs))
        << QJsonDocument(latestLibraryContext()).toJson().toStdString();
    EXPECT_TRUE(waitForLog(patientUpdated, 1, waitMs)) << qPrintable(log());
    EXPECT_TRUE(vumo->state() == QProcess::Running);
}

TEST_F(RecoveryTest, WithoutSecretServiceVumoStartsWithOneWarningAndCardsWork)
{
    // A bus of its own, without the keyring and without service activation,
    // which would start one; the notification server moves along.
    notificationserver::TestSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
    notifications.reset();
    env->setEnv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    notifications = std::make_unique<notificationserver::NotificationServerProcess>(
        bus.address(), QStringList{QStringLiteral("body"), QStringLiteral("actions")});
    ASSERT_TRUE(notifications->start()) << qPrintable(notifications->error());
    startCardService(true);
    setUserSettings(true, false);

    QElapsedTimer sinceStart;
    sinceStart.start();
    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    std::cerr << "tray icon " << sinceStart.elapsed() << " ms after the start" << std::endl;
    RecordProperty("trayIconAfterStartMs", int(sinceStart.elapsed()));
    ASSERT_TRUE(waitForLog(QStringLiteral("Settings override hotkey setting :enabled"))) << qPrintable(log());

    insertCard();
    expectCardReachesTheSearchBar(vumo, 0);
    EXPECT_EQ(log().count(QStringLiteral("No Secret Service, the keychain cannot be used")), 1) << qPrintable(log());
}

// The keyring locked: the library's start asks for the cloud account's token
// and the keyring's own unlock prompt (gcr-prompter, which the bus starts on
// the test's display) opens. While the user leaves it open the application
// goes on; "Cancel" answers the token's request and is logged as the user's
// refusal.
TEST_F(RecoveryTest, WhileTheKeyringsUnlockPromptIsOpenTheCardReachesTheSearchBarAndCancelIsTheUsersRefusal)
{
    startCardService(true);
    setUserSettings(true, false);
    ASSERT_TRUE(keychain::Keychain::addSecret(QStringLiteral("ch.orlaxe.vumo.cloud.account"), QString(), "{}").ok());
    QString collection;
    ASSERT_TRUE(keychain::Keychain::defaultCollectionPath(&collection).ok());
    bool ok = false;
    xsession::run(QStringLiteral("gdbus"),
                  {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                   "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
                   QStringLiteral("{'DISPLAY': '%1', 'NO_AT_BRIDGE': '1'}")
                       .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")))},
                  &ok);
    ASSERT_TRUE(ok);
    xsession::run(QStringLiteral("gdbus"),
                  {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                   "--method", "org.freedesktop.Secret.Service.Lock", QStringLiteral("['%1']").arg(collection)},
                  &ok);
    ASSERT_TRUE(ok);

    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(waitForLog(QStringLiteral("The keyring is locked; waiting for the user's answer for key "
                                          "\"ch.orlaxe.vumo.cloud.account\"")))
        << qPrintable(log());
    const auto promptWindow = [] { return xsession::xdotool({"search", "--name", "Unlock"}).section('\n', 0, 0); };
    QString prompt;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(prompt = promptWindow()).isEmpty(); }, startMs));
    ASSERT_TRUE(waitForLog(QStringLiteral("Settings override hotkey setting :enabled"))) << qPrintable(log());

    insertCard();
    expectCardReachesTheSearchBar(vumo, 0);
    // All of it while the prompt waited for the user.
    const QString refusal = QStringLiteral("[ch.orlaxe.keychain] The user refused to unlock the keyring.");
    const QString tokenFailed = QStringLiteral("No vumo cloud access token could be read from the secret storage");
    EXPECT_EQ(promptWindow(), prompt);
    EXPECT_FALSE(log().contains(refusal));
    EXPECT_FALSE(log().contains(tokenFailed));

    // "Cancel" by its key, again while the prompt may still be settling.
    for (int attempt = 0; attempt < 10 && !log().contains(refusal); ++attempt) {
        xsession::xdotool({"windowfocus", "--sync", prompt});
        xsession::xdotool({"key", "Escape"});
        waitForLog(refusal, 1, 3000);
    }
    ASSERT_TRUE(log().contains(refusal)) << qPrintable(log());
    EXPECT_TRUE(waitForLog(tokenFailed, 1, waitMs)) << qPrintable(log());
    EXPECT_FALSE(log().contains(QStringLiteral("no item with this id")));
}

TEST_F(RecoveryTest, WithoutNotificationServerVumoStartsWithoutAMessageBoxAndCardsWork)
{
    notifications->stop();
    notifications.reset();
    startCardService(true);
    // The bar does not open on a card here: any window of Vumo besides its
    // icon would be a message box.
    setUserSettings(false, false);
    QProcess *vumo = startVumoIntoTheTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(waitForLog(QStringLiteral("Settings override hotkey setting :enabled"))) << qPrintable(log());

    insertCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return latestContextHoldsTheCard(); }, waitMs)) << qPrintable(log());
    EXPECT_TRUE(otherWindows(vumo).isEmpty()) << qPrintable(otherWindows(vumo).join(' '));
    EXPECT_FALSE(log().contains(QStringLiteral("Showing permission prompt")));
    openMenuAndQuit(vumo);
}

} // namespace

#include "endtoend_test.moc"
