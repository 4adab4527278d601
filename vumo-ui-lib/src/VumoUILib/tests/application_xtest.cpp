// The facade's windows in a real window system: an Xvfb with two screens side
// by side (Xinerama), started around this process by the test's command; the
// hot key pressed by xdotool.
#include <VumoUILib/application.h>
#include <VumoUILib/applicationprivate.h>
#include <VumoUILib/webservice/localservice.h>

#include <testsupport/logcapture.h>
#include <testsupport/reservedport.h>
#include <testsupport/tempenvironment.h>
#include <xsession/xsession.h>

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QHostAddress>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets a freshly built facade under its own temporary environment. Tests reach the inner
// model, listener and QML engine through root, a plain pointer into the object tree of
// application, so it is valid only until TearDown() destroys that object.
class ApplicationOnX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a platform
        // without X screens and a real cursor.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // These names decide which storage a default-constructed QSettings opens, so they are set
        // before the host is written and the facade is built.
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("orlaxe.ch"));
        QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
        // Nobody listens there; nothing is sent before the start-up anyway.
        QSettings().setValue(webservice::localServiceHostKey(), QStringLiteral("127.0.0.1"));
        application = std::make_unique<VumoUILib::Application>();
        root = application->findChild<ApplicationPrivate *>();
        ASSERT_NE(root, nullptr);
        QDir().mkpath(QStringLiteral(VUMO_SCREENSHOT_DIR));
    }

    void TearDown() override { application.reset(); }

    // Returns null when there is no root object, no loader of that name, or nothing loaded in it.
    // Tests rely on the last case to tell that a window is not open.
    QQuickWindow *loadedWindow(const char *loaderName) const
    {
        QObject *main = root->engine().rootObjects().value(0);
        auto *loader = main ? main->findChild<QQuickItem *>(QString::fromLatin1(loaderName)) : nullptr;
        return loader ? qobject_cast<QQuickWindow *>(loader->property("item").value<QObject *>()) : nullptr;
    }

    static void saveScreenshot(QQuickWindow *window, const QString &name)
    {
        const QImage image = window->grabWindow();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QStringLiteral(VUMO_SCREENSHOT_DIR "/") + name));
    }

    // Declared before application, so it is destroyed after it.
    testsupport::TempEnvironment env;
    std::unique_ptr<VumoUILib::Application> application;
    ApplicationPrivate *root = nullptr;
};

TEST_F(ApplicationOnX, TheDebugSwitchOpensTheDeveloperWindow)
{
    // The capture starts before the switch is set, or the completion message could be missed.
    testsupport::LogCapture log;
    EXPECT_EQ(loadedWindow("modelDebugLoader"), nullptr);
    root->applicationModel().setDebug(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("ModelDebug.qml: loading completed.")); }))
        << log.dump().toStdString();
    QQuickWindow *window = loadedWindow("modelDebugLoader");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(1200, 600));
    saveScreenshot(window, QStringLiteral("model-debug.png"));

    // The wait ends when the loader has no item, not when the window is hidden, so window must not
    // be used afterwards.
    root->applicationModel().setDebug(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loadedWindow("modelDebugLoader") == nullptr; }));
}

TEST_F(ApplicationOnX, ShowUIOpensTheSearchBarOnTheScreenUnderTheCursor)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    const QRect second = screens[1]->geometry();
    // The window system moves the cursor asynchronously. showUI() picks the screen from its
    // position, so the test first waits until the new position reads back.
    QCursor::setPos(second.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.contains(QCursor::pos()); }));

    QStringList changes;
    ApplicationModel &model = root->applicationModel();
    QObject::connect(&model, &ApplicationModel::screenNrChanged, [&](int screen) {
        changes << QStringLiteral("screenNr %1").arg(screen);
    });
    QObject::connect(&model, &ApplicationModel::visibleChanged,
                     [&](bool visible) { changes << QStringLiteral("visible %1").arg(visible); });

    root->showUI();
    // The list is compared without running the event loop, so both signals must come from within
    // showUI(), once each. The screen number comes first: the window then already has its screen
    // when it becomes visible.
    EXPECT_EQ(changes, (QStringList{"screenNr 1", "visible 1"}));

    QQuickWindow *window = loadedWindow("searchBarLoader");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->screen(), screens[1]);
    EXPECT_TRUE(second.contains(window->geometry().topLeft()));
    saveScreenshot(window, QStringLiteral("search-bar-second-screen.png"));

    // Hiding keeps the window loaded, unlike the developer window, so the same pointer can still
    // be asked.
    root->hideUI();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));
}

TEST_F(ApplicationOnX, ControlSpaceTogglesTheSearchBarOnlyWhileTheSwitchIsOn)
{
    // A port nobody listens on: the start-up's context creation fails at once.
    const testsupport::ReservedPort closed;
    // Must be written before initialize(), which starts the connection.
    QSettings().setValue(webservice::localServicePortKey(), closed.port());
    application->initialize();

    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QCursor::setPos(screens[1]->geometry().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens[1]->geometry().contains(QCursor::pos()); }));

    // The library's own reaction runs before this spy hears the press.
    QSignalSpy presses(&root->keyboardListener(), &KeyboardListener::keyPressed);
    // Counting from the value before the key makes each call wait for its own press. It yields
    // false when xdotool fails or no press arrives within 10 seconds.
    const auto press = [&] {
        const int before = presses.count();
        bool ran = false;
        xsession::xdotool({"key", "ctrl+space"}, &ran);
        return ran && QTest::qWaitFor([&] { return presses.count() > before; }, 10000);
    };
    ApplicationModel &model = root->applicationModel();
    // Only the key may show or hide the window here: focus changes around the
    // key's grab arrive late on a loaded machine and would hide it as
    // deactivated (that behaviour has its own tests).
    model.setHideOnDeactivation(false);
    // The loader already holds the window while the model is still invisible.
    QQuickWindow *window = loadedWindow("searchBarLoader");
    ASSERT_NE(window, nullptr);

    ASSERT_FALSE(model.isVisible());
    ASSERT_TRUE(press());
    EXPECT_TRUE(model.isVisible());
    EXPECT_EQ(model.screenNr(), 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->screen(), screens[1]);
    saveScreenshot(window, QStringLiteral("search-bar-hot-key.png"));

    ASSERT_TRUE(press());
    EXPECT_FALSE(model.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));

    // Switched off: the key still arrives and changes nothing, hidden or shown.
    application->setHotKeyEnabled(false);
    ASSERT_TRUE(press());
    EXPECT_FALSE(model.isVisible());
    // With the switch off the key cannot open the bar, so it is opened directly to test the shown
    // state.
    root->showUI();
    ASSERT_TRUE(press());
    EXPECT_TRUE(model.isVisible());
    // Two toggling and two ignored presses. press() accepts any increase, so only this exact count
    // would reveal a press delivered twice.
    EXPECT_EQ(presses.count(), 4);
}

} // namespace
