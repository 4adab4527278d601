// The user interface as a whole on a real X server, the library hosted as the
// application hosts it (switches, secret storage on the keyring, desktop
// notifications, keyboard typing) against the running local service:
//
//   vumo-bench-ui start --port P [--runs 10]
//       in this one process, in turns: a bare QtQuick Controls window (a
//       window, a text field, a list) from loading it into an engine to its
//       first frame, and the library from constructing the application
//       object through initialize and showing the search bar to the search
//       bar's first frame. Prints "start_floor_ms" and "start_library_ms"
//       per run, with the library's "start_construct_ms" and
//       "start_initialize_ms".
//   vumo-bench-ui card --port P --image F [--slot 1] [--cycles 20]
//       the card road to the screen: from inserting the virtual card to the
//       first frame of the search bar in which "patientName" shows the card's
//       name ("card_window_ms"), and, in the same cycle, to the answer of a
//       context long poll of this program's own that carries the card
//       ("card_road_ms"). The library opens the search bar on a card, as it
//       does where the practice software is found: the hot-key switch on,
//       "openSearchBarOnCard" and "openPatientOnCard" set.
//   vumo-bench-ui cards --port P --image F [--slot 1] [--cycles 100]
//       only inserts and removes the card, each until a context of its own
//       shows it come and go: the load for another process's memory figure.
//   vumo-bench-ui soak --port P --image F [--slot 1] --context ID --seconds N
//       the soak's load on another process's context for N seconds: the
//       card inserted every 10 s and removed 5 s later, and every second
//       another client's change of that context's "currentCardContent" (a
//       patient of its own each time). Prints "soak_cards", "soak_changes"
//       and "soak_failures".
//
// The first cycle of "card" warms up and is not printed. Needs DISPLAY (an
// Xvfb), a session bus with a Secret Service and a notification server, and
// the service with the device and context plug-ins reading the slot's reader.
#include "barewindow.h"
#include "contextpoll.h"
#include "waituntil.h"
#include "virtualcard/cardimage.h"
#include "virtualcard/vpcdcard.h"

#include "keyboardemulator.h"
#include "notificationservice.h"
#include "secretstorage.h"

#include <VumoUILib/actions.h>
#include <VumoUILib/application.h>
#include <VumoUILib/applicationprivate.h>
#include <VumoUILib/applicationstore.h>
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/model/modelcontext.h>
#include <VumoUILib/model/patientmodel.h>
#include <VumoUILib/resources.h>
#include <VumoUILib/webservice/localservice.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace cardpoll;


void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the blocking work in a thread of its own while this thread's event
// loop goes on; rethrows what it threw.
void aside(const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::thread thread([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    waitUntil([&] { return done.load(); }, 60000);
    thread.join();
    if (error)
        std::rethrow_exception(error);
}

QObject *findNamed(QObject *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = findNamed(child, name))
                return found;
        }
    }
    for (QObject *child : root->children()) {
        if (QObject *found = findNamed(child, name))
            return found;
    }
    return nullptr;
}

// The library as the application hosts it; the application object goes
// first, so no adapter outlives it connected.
struct HostedLibrary
{
    explicit HostedLibrary(bool hotKey)
    {
        application = std::make_unique<VumoUILib::Application>();
        constructed = clock ? clock->nsecsElapsed() : 0;
        application->setMenuEnabled(false);
        application->setHotKeyEnabled(hotKey);
        application->setEnabledServices({QStringLiteral("CardReader")});
        notifications = std::make_unique<NotificationService>();
        notifications->connectToUIService(application->notificationServiceAdapter());
        secrets = std::make_unique<VumoSuiteMacos::secretstorage::SecretStorageService>();
        secrets->reconnectToUISecretStorageServiceAdapter(application->secretStorageServiceAdapter());
        QObject::connect(application->actionAdapter(), &VumoUILib::ActionAdapter::emulateKeyboard,
                         [](const QString &text) { KeyboardEmulator().sendKeySequence(text); });
        application->initialize();
        notifications->initialize();
        notifications->fetchNotificationSettings();
        root = application->findChild<ApplicationPrivate *>();
        QObject *main = root ? root->engine().rootObjects().value(0) : nullptr;
        QObject *loader = main ? findNamed(main, QStringLiteral("searchBarLoader")) : nullptr;
        window = loader ? qobject_cast<QQuickWindow *>(loader->property("item").value<QObject *>()) : nullptr;
        if (!window || window->objectName() != QLatin1String("appWindow"))
            fail("the search-bar window was not loaded");
    }

    // Set to time the construction.
    static inline QElapsedTimer *clock = nullptr;
    qint64 constructed = 0;

    std::unique_ptr<NotificationService> notifications;
    std::unique_ptr<VumoSuiteMacos::secretstorage::SecretStorageService> secrets;
    std::unique_ptr<VumoUILib::Application> application;
    ApplicationPrivate *root = nullptr;
    QQuickWindow *window = nullptr;
};

// Nanoseconds on the clock at the window's first frame after now; -1 until then.
class FirstFrame
{
public:
    FirstFrame(QQuickWindow *window, const QElapsedTimer &clock,
               std::function<bool()> shows = [] { return true; })
    {
        m_connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this, &clock, shows] {
                if (m_ns < 0 && shows())
                    m_ns = clock.nsecsElapsed();
            },
            Qt::DirectConnection);
    }
    ~FirstFrame() { QObject::disconnect(m_connection); }
    qint64 ns() const { return m_ns; }

private:
    qint64 m_ns = -1;
    QMetaObject::Connection m_connection;
};

void pointLibraryAt(int port)
{
    QSettings settings;
    settings.setValue(webservice::localServiceProtocolKey(), QStringLiteral("http"));
    // The test service listens on plain HTTP; credentials may go there.
    settings.setValue(webservice::localServiceUnsafeHttpKey(), true);
    settings.setValue(webservice::localServiceHostKey(), QStringLiteral("127.0.0.1"));
    settings.setValue(webservice::localServicePortKey(), QString::number(port));
}

// The bare window: from the engine's load to its first frame.
double bareStart(std::unique_ptr<QQmlApplicationEngine> &engine)
{
    QElapsedTimer clock;
    std::unique_ptr<FirstFrame> frame;
    clock.start();
    engine = std::make_unique<QQmlApplicationEngine>();
    QObject::connect(engine.get(), &QQmlApplicationEngine::objectCreated, [&](QObject *object, const QUrl &) {
        if (auto *window = qobject_cast<QQuickWindow *>(object))
            frame = std::make_unique<FirstFrame>(window, clock);
    });
    engine->loadData(barewindow::qml, QUrl(QStringLiteral("bare.qml")));
    if (!frame || !waitUntil([&] { return frame->ns() >= 0; }))
        fail("the bare window showed no frame");
    return frame->ns() / 1e6;
}

int runStart(int runs)
{
    for (int run = 0; run < runs; ++run) {
        {
            std::unique_ptr<QQmlApplicationEngine> engine;
            std::printf("start_floor_ms %.3f\n", bareStart(engine));
        }
        QElapsedTimer clock;
        HostedLibrary::clock = &clock;
        clock.start();
        HostedLibrary library(false);
        const qint64 initialized = clock.nsecsElapsed();
        FirstFrame frame(library.window, clock);
        library.root->showUI();
        if (!waitUntil([&] { return frame.ns() >= 0; }))
            fail("the search bar showed no frame");
        HostedLibrary::clock = nullptr;
        std::printf("start_library_ms %.3f\nstart_construct_ms %.3f\nstart_initialize_ms %.3f\n", frame.ns() / 1e6,
                    library.constructed / 1e6, (initialized - library.constructed) / 1e6);
        std::fflush(stdout);
        library.root->hideUI();
        waitUntil([&] { return !library.window->isVisible(); });
    }
    return 0;
}

// The card's name as the fixture holds it (the card's identity file, tag 80).
QStringList fixtureNameParts(const QString &file)
{
    QFile json(file);
    json.open(QIODevice::ReadOnly);
    for (const QJsonValue &entry : QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("files")).toArray()) {
        for (const QJsonValue &tlv : entry.toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("tlv")).toArray()) {
            for (const QJsonValue &item : tlv.toObject().value(QStringLiteral("items")).toArray()) {
                if (item.toObject().value(QStringLiteral("tag")).toString() == QLatin1String("80"))
                    return item.toObject().value(QStringLiteral("text")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            }
        }
    }
    fail("no name in the card image");
}

struct CardOptions
{
    int port = 0;
    QString image;
    int slot = 1;
    int cycles = 20;
};

virtualcard::CardImage loadImage(const QString &file)
{
    QString error;
    const virtualcard::CardImage image = virtualcard::CardImage::fromFile(file, &error);
    if (!image.isValid())
        fail("card image: " + error.toStdString());
    return image;
}

// The path of a new context of this program's own.
std::string createContext(Http &http)
{
    const Response created = http.exchange("POST", "/context", "{}", "Accept: text/plain\r\n");
    if (created.status != 200 && created.status != 201)
        fail("POST /context answered " + std::to_string(created.status));
    return "/context/" + QString::fromStdString(created.body).trimmed().toStdString();
}

// Reads the context every 20 ms until the card is in it, or out of it again.
void awaitCard(Http &http, const std::string &context, bool present)
{
    for (int attempt = 0; attempt < 750; ++attempt) {
        const int size = cardContentSize(http.exchange("GET", context));
        if (size < 0)
            fail("the context is gone");
        if ((size > 0) == present)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fail(present ? "the card did not reach the context within 15 s" : "the card stayed in the context for 15 s");
}

int runCard(const CardOptions &options)
{
    const virtualcard::CardImage image = loadImage(options.image);
    const QStringList name = fixtureNameParts(options.image);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("openSearchBarOnCard"), true);
        settings.setValue(QStringLiteral("openPatientOnCard"), true);
    }
    Http http(options.port);
    const std::string context = createContext(http);
    const std::string path = context + "/event";
    virtualcard::VpcdCard card(image, quint16(virtualcard::VpcdCard::firstPort + options.slot));

    HostedLibrary library(true);
    QQuickWindow *window = library.window;
    // The details panel may be made only once there is a patient.
    QPointer<QQuickItem> patientName;
    const auto showsName = [&] {
        if (!patientName)
            patientName = qobject_cast<QQuickItem *>(findNamed(window->contentItem(), QStringLiteral("patientName")));
        if (!patientName || !window->isVisible() || !patientName->isVisible())
            return false;
        const QString text = patientName->property("text").toString();
        for (const QString &part : name) {
            if (!text.contains(part))
                return false;
        }
        return true;
    };

    std::mt19937 phase(cardPhaseSeed);
    LostCycles lost;
    for (int cycle = 0; cycle <= options.cycles; ++cycle) {
        try {
            // No patient and no window before the card comes.
            library.root->store().dispatch(Actions::clearPatient());
            library.root->hideUI();
            PatientModel *patient = library.root->modelContext().patientModel();
            if (!waitUntil([&] { return !window->isVisible() && patient->name().isEmpty(); }))
                fail("the search bar kept the patient");
            int fd = 0;
            aside([&] { fd = parkedPoll(http, path); });
            pause(std::uniform_int_distribution<int>(0, 999)(phase));

            QElapsedTimer clock;
            FirstFrame frame(window, clock, showsName);
            Clock::time_point arrived;
            clock.start();
            const Clock::time_point inserted = Clock::now();
            aside([&] {
                if (!card.insert())
                    fail("vpcd did not take the card: is pcscd running?");
                arrived = pollUntil(http, path, fd, [](int size) { return size > 0; });
            });
            if (!waitUntil([&] { return frame.ns() >= 0; }))
                fail("the search bar did not show the card's name");

            aside([&] {
                card.remove();
                awaitCard(http, context, false);
            });
            lost.kept();
            if (cycle > 0) {
                std::printf("card_window_ms %.3f\ncard_road_ms %.3f\n", frame.ns() / 1e6, msSince(inserted, arrived));
                std::fflush(stdout);
            }
        } catch (const std::exception &error) {
            card.remove();
            http.closeAll();
            lost.lost(error);
        }
    }
    return 0;
}

int runCards(const CardOptions &options)
{
    Http http(options.port);
    const std::string context = createContext(http);
    virtualcard::VpcdCard card(loadImage(options.image), quint16(virtualcard::VpcdCard::firstPort + options.slot));
    LostCycles lost;
    int done = 0;
    for (int cycle = 0; cycle < options.cycles; ++cycle) {
        try {
            if (!card.insert())
                fail("vpcd did not take the card: is pcscd running?");
            awaitCard(http, context, true);
            card.remove();
            awaitCard(http, context, false);
            lost.kept();
            ++done;
        } catch (const std::exception &error) {
            card.remove();
            http.closeAll();
            lost.lost(error);
        }
    }
    std::printf("cards_cycles %d\n", done);
    return 0;
}

int runSoak(const CardOptions &options, const std::string &context, int seconds)
{
    Http http(options.port);
    virtualcard::VpcdCard card(loadImage(options.image), quint16(virtualcard::VpcdCard::firstPort + options.slot));
    int cards = 0, changes = 0, failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int second = 0; second < seconds; ++second) {
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
        try {
            if (second % 10 == 0) {
                if (!card.insert())
                    fail("vpcd did not take the card: is pcscd running?");
                ++cards;
            } else if (second % 10 == 5) {
                card.remove();
            }
            const std::string change = "{\"currentCardContent\": [{\"resourceType\": \"Patient\", \"id\": "
                                       "\"vumocard_soak_" + std::to_string(second) + "\"}]}";
            const Response answer = http.exchange("PUT", "/context/" + context, change);
            if (answer.status != 200)
                fail("PUT of the context answered " + std::to_string(answer.status));
            ++changes;
        } catch (const std::exception &error) {
            http.closeAll();
            if (++failures <= 10)
                std::fprintf(stderr, "soak: second %d: %s\n", second, error.what());
        }
    }
    card.remove();
    std::printf("soak_cards %d\nsoak_changes %d\nsoak_failures %d\n", cards, changes, failures);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // As the application starts the library.
    qInitResources_ui();
    qInitResources_certificate();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationDomain(VumoUILib::buildconstants::organizationDomain());
    QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("start, card, cards or soak"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("The service's HTTP port."),
                                        QStringLiteral("port"));
    const QCommandLineOption imageOption(QStringLiteral("image"), QStringLiteral("Card image."), QStringLiteral("file"));
    const QCommandLineOption slotOption(QStringLiteral("slot"), QStringLiteral("vpcd reader slot."), QStringLiteral("n"),
                                       QStringLiteral("1"));
    const QCommandLineOption cyclesOption(QStringLiteral("cycles"), QStringLiteral("Card cycles."), QStringLiteral("n"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Starts of each."), QStringLiteral("n"),
                                        QStringLiteral("10"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds of the soak's load."),
                                           QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption contextOption(QStringLiteral("context"), QStringLiteral("The context to change."),
                                           QStringLiteral("id"));
    parser.addOptions({portOption, imageOption, slotOption, cyclesOption, runsOption, secondsOption, contextOption});
    parser.process(app);
    const QString mode = parser.positionalArguments().value(0);

    try {
        CardOptions card;
        card.port = parser.value(portOption).toInt();
        card.image = parser.value(imageOption);
        card.slot = parser.value(slotOption).toInt();
        if (card.port <= 0)
            fail("--port is needed");
        if (mode == QLatin1String("soak")) {
            if (card.image.isEmpty() || !parser.isSet(contextOption))
                fail("--image and --context are needed");
            return runSoak(card, parser.value(contextOption).toStdString(), parser.value(secondsOption).toInt());
        }
        pointLibraryAt(card.port);
        if (mode == QLatin1String("start"))
            return runStart(qMax(1, parser.value(runsOption).toInt()));
        if (card.image.isEmpty() || card.slot < 0 || card.slot > 15)
            fail("--image is needed; --slot 0 to 15");
        if (mode == QLatin1String("card")) {
            card.cycles = parser.isSet(cyclesOption) ? parser.value(cyclesOption).toInt() : 20;
            return runCard(card);
        }
        if (mode == QLatin1String("cards")) {
            card.cycles = parser.isSet(cyclesOption) ? parser.value(cyclesOption).toInt() : 100;
            return runCards(card);
        }
        fail("the mode is start, card, cards or soak");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "vumo-bench-ui: %s\n", error.what());
        return 1;
    }
}
