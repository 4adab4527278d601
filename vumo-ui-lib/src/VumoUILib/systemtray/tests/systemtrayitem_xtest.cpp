#include <VumoUILib/systemtray/systemtrayiconlocator.h>
#include <VumoUILib/systemtray/systemtrayitem.h>

#include <testsupport/logcapture.h>
#include <xsession/xsession.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const int waitMs = 10000;
const QString itemCategory = QStringLiteral("ch.orlaxe.vumo.vumoui.systemtray.systemtrayitem");

QIcon trayIcon()
{
    return QIcon(QStringLiteral(":/ui/svg/vumo-connected.png"));
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QSystemTrayIcon *qtTrayIcon(SystemTrayItem &item)
{
    return item.findChild<QSystemTrayIcon *>();
}

// The icon's own rectangle, as the tray host placed it.
QRect iconRect(SystemTrayItem &item)
{
    return qtTrayIcon(item)->geometry();
}

QRect screenRect()
{
    return QGuiApplication::primaryScreen()->geometry();
}

void xdotool(const QStringList &arguments)
{
    bool ok = false;
    xsession::xdotool(arguments, &ok);
    ASSERT_TRUE(ok) << qPrintable(arguments.join(' '));
}

void clickAt(const QPoint &point, int button = 1)
{
    xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", QString::number(button)});
}

void saveScreenshot(const QRect &area, const QString &name)
{
    QDir().mkpath(QStringLiteral(VUMO_SCREENSHOT_DIR));
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                     area.height());
    EXPECT_TRUE(shot.save(QStringLiteral(VUMO_SCREENSHOT_DIR "/") + name)) << qPrintable(name);
}

// Moves the pointer onto the tray icon and waits until Qt has seen it there:
// a menu that opens under a pointer Qt still thinks elsewhere takes the
// button's release for a choice and closes.
void pointAtTrayIcon(const QPoint &point)
{
    struct MoveWatcher : QObject
    {
        bool seen = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::MouseMove && watched->objectName() == QLatin1String("QSystemTrayIconSys"))
                seen = true;
            return false;
        }
    } watcher;
    qApp->installEventFilter(&watcher);
    xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
    EXPECT_TRUE(QTest::qWaitFor([&] { return watcher.seen; }, waitMs));
    qApp->removeEventFilter(&watcher);
}

// Calls back, inside the dialog's own event loop, once a dialog is shown.
class DialogWatcher : public QObject
{
public:
    explicit DialogWatcher(std::function<void(QDialog *)> onShown)
        : m_onShown(std::move(onShown))
    {
        qApp->installEventFilter(this);
    }
    ~DialogWatcher() override { qApp->removeEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && event->type() == QEvent::Show && !seen) {
            seen = true;
            QPointer<QDialog> shown(dialog);
            // Once it is on the screen.
            QTimer::singleShot(0, this, [this, shown] {
                if (shown && QTest::qWaitForWindowExposed(shown.data(), waitMs))
                    m_onShown(shown.data());
            });
        }
        return false;
    }

private:
    std::function<void(QDialog *)> m_onShown;
};

// Waits until the host has embedded the icon and the item knows where.
bool waitEmbeddedIn(const xsession::TrayHost &host, SystemTrayItem &item)
{
    return QTest::qWaitFor(
        [&] {
            const QRect icon = iconRect(item);
            return icon.isValid() && host.panelGeometry().contains(icon)
                   && item.geometry() == SystemTrayIconLocator::besideIcon(icon, screenRect());
        },
        waitMs);
}

// Each test runs in a process of its own on its own Xvfb (the test main) and
// starts trayer as the tray host.
class SystemTrayItemXTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(tray.isRunning()) << qPrintable(tray.error()); }

    bool waitEmbedded(SystemTrayItem &item) { return waitEmbeddedIn(tray, item); }

    xsession::TrayHost tray;
};

TEST_F(SystemTrayItemXTest, IconIsEmbeddedInTheTrayHost)
{
    SystemTrayItem item(trayIcon(), nullptr);
    QSignalSpy geometrySpy(&item, &SystemTrayItem::geometryChanged);
    ASSERT_TRUE(waitEmbedded(item)) << "geometry " << qPrintable(describe(item.geometry())) << " panel "
                                    << qPrintable(describe(tray.panelGeometry()));
    // The tray lies along the top: the rectangle is the icon's, moved to one
    // pixel below it.
    const QRect icon = iconRect(item);
    EXPECT_EQ(item.geometry(), QRect(icon.left(), icon.bottom() + 2, icon.width(), icon.height()))
        << qPrintable(describe(item.geometry())) << " icon " << qPrintable(describe(icon));
    // Nothing was reported before the icon was embedded.
    for (const QList<QVariant> &reported : geometrySpy) {
        const QRect rect = reported.at(0).toRect();
        EXPECT_TRUE(tray.panelGeometry().contains(rect.translated(0, -(rect.height() + 1)))) << qPrintable(describe(rect));
    }
    saveScreenshot(tray.panelGeometry(), QStringLiteral("tray-icon.png"));
}

// At the bottom of the screen the rectangle lies one pixel above the icon.
TEST(SystemTrayItemAtTheBottomXTest, RectangleLiesAboveTheIcon)
{
    xsession::TrayHost tray(xsession::TrayHost::Bottom);
    ASSERT_TRUE(tray.isRunning()) << qPrintable(tray.error());
    SystemTrayItem item(trayIcon(), nullptr);
    ASSERT_TRUE(waitEmbeddedIn(tray, item))
        << "geometry " << qPrintable(describe(item.geometry())) << " icon " << qPrintable(describe(iconRect(item)));
    const QRect icon = iconRect(item);
    EXPECT_GT(icon.top(), screenRect().center().y());
    EXPECT_EQ(item.geometry(), QRect(icon.left(), icon.top() - icon.height() - 1, icon.width(), icon.height()));
}

TEST(SystemTrayIconLocatorTest, RectangleBesideTheIconNeverCoversIt)
{
    const QRect screen(0, 0, 1280, 800);
    const struct
    {
        const char *name;
        QRect icon;
        QRect beside;
    } cases[] = {
        {"tray at the top", QRect(1257, 1, 22, 22), QRect(1257, 24, 22, 22)},
        {"tray at the bottom", QRect(1257, 777, 22, 22), QRect(1257, 754, 22, 22)},
        {"pointer position", QRect(300, 400, 1, 1), QRect(300, 398, 1, 1)},
        {"just above the middle", QRect(10, 380, 30, 30), QRect(10, 411, 30, 30)},
    };
    for (const auto &c : cases) {
        const QRect beside = SystemTrayIconLocator::besideIcon(c.icon, screen);
        EXPECT_EQ(beside, c.beside) << c.name << ": " << qPrintable(describe(beside));
        EXPECT_FALSE(beside.intersects(c.icon)) << c.name;
    }
}

TEST_F(SystemTrayItemXTest, ClicksToggleThePopupUnlessTheMenuServesInstead)
{
    SystemTrayItem item(trayIcon(), nullptr);
    ASSERT_TRUE(waitEmbedded(item));
    QSignalSpy activeSpy(&item, &SystemTrayItem::activeChanged);

    // Two clicks far enough apart not to make a double click.
    clickAt(iconRect(item).topLeft() + QPoint(3, 3));
    ASSERT_TRUE(activeSpy.wait(waitMs));
    clickAt(iconRect(item).bottomRight() - QPoint(3, 3));
    ASSERT_TRUE(activeSpy.count() == 2 || activeSpy.wait(waitMs));
    ASSERT_EQ(activeSpy.count(), 2);
    EXPECT_TRUE(activeSpy.at(0).at(0).toBool());
    EXPECT_FALSE(activeSpy.at(1).at(0).toBool());

    // With the popup off a left click opens the native menu.
    item.setMenuEnabled(false);
    QMenu *menu = qtTrayIcon(item)->contextMenu();
    ASSERT_NE(menu, nullptr);
    testsupport::LogCapture log;
    pointAtTrayIcon(iconRect(item).center());
    xdotool({"click", "1"});
    const QString nothing = QStringLiteral("Systray menu is not enabled...do nothing.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(nothing, itemCategory); }, waitMs)) << qPrintable(log.dump());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, waitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu->windowHandle(), waitMs));
    // At the icon: the menu opens at the clicked point, moved only to fit
    // on the screen.
    EXPECT_TRUE(menu->geometry().adjusted(-2, -2, 2, 2).contains(iconRect(item).center()))
        << qPrintable(describe(menu->geometry()));
    saveScreenshot(menu->geometry().united(iconRect(item)).adjusted(-20, -10, 20, 10),
                   QStringLiteral("tray-menu-left-click.png"));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, waitMs));
    EXPECT_FALSE(item.active());
    EXPECT_EQ(activeSpy.count(), 2);

    // The screen lines come first, then the info line.
    int lastScreen = -1;
    int info = -1;
    const QList<testsupport::CapturedMessage> messages = log.messages();
    for (int i = 0; i < messages.size(); ++i) {
        if (messages[i].category != itemCategory || messages[i].type != QtInfoMsg)
            continue;
        if (messages[i].text.startsWith(QLatin1String("Screen")))
            lastScreen = i;
        else if (messages[i].text == nothing)
            info = i;
    }
    EXPECT_GE(lastScreen, 0) << qPrintable(log.dump());
    EXPECT_GT(info, lastScreen);
}

TEST_F(SystemTrayItemXTest, NativeMenuEntriesAndAbout)
{
    SystemTrayItem item(trayIcon(), nullptr);
    ASSERT_TRUE(waitEmbedded(item));
    item.setShowReader(true);
    item.setMenuEnabled(false);
    QMenu *menu = qtTrayIcon(item)->contextMenu();
    ASSERT_NE(menu, nullptr);
    QSignalSpy updatesSpy(&item, &SystemTrayItem::checkForUpdates);
    QSignalSpy exitSpy(&item, &SystemTrayItem::exitApplication);

    const auto openMenu = [&] {
        pointAtTrayIcon(iconRect(item).center());
        xdotool({"click", "3"});
        return QTest::qWaitFor([&] { return menu->isVisible(); }, waitMs)
               && QTest::qWaitForWindowExposed(menu->windowHandle(), waitMs);
    };
    const auto entry = [&](const QString &text) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    };
    const auto choose = [&](const QString &text) {
        QAction *action = entry(text);
        ASSERT_NE(action, nullptr) << qPrintable(text);
        clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
    };

    ASSERT_TRUE(openMenu());
    QStringList shown;
    for (QAction *action : menu->actions()) {
        if (action->isVisible())
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(shown, (QStringList{"Wait for service...", "-", "Check for updates", "About Vumo", "-", "Quit"}));
    saveScreenshot(menu->geometry().united(iconRect(item)).adjusted(-20, -10, 20, 10),
                   QStringLiteral("tray-menu.png"));

    choose(QStringLiteral("Check for updates"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updatesSpy.count() == 1; }, waitMs));
    EXPECT_EQ(exitSpy.count(), 0);

    ASSERT_TRUE(openMenu());
    choose(QStringLiteral("Quit"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return exitSpy.count() == 1; }, waitMs));
    EXPECT_EQ(updatesSpy.count(), 1);

    // About: the licence text for the language, here English.
    QString title;
    QSize size;
    QString text;
    DialogWatcher watcher([&](QDialog *dialog) {
        title = dialog->windowTitle();
        size = dialog->size();
        if (auto *browser = dialog->findChild<QTextBrowser *>())
            text = browser->toPlainText();
        saveScreenshot(dialog->frameGeometry(), QStringLiteral("about.png"));
        // The dialog's own button closes it.
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->text() == QLatin1String("Close"))
                clickAt(button->mapToGlobal(button->rect().center()));
        }
    });
    ASSERT_TRUE(openMenu());
    choose(QStringLiteral("About Vumo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.seen && !text.isEmpty(); }, waitMs));
    // The click that closes it has ended the dialog's loop once no dialog is left.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, waitMs));

    QFile licence(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vumo/license_en.html"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    QTextDocument expected;
    expected.setHtml(QString::fromUtf8(licence.readAll()));
    EXPECT_EQ(text, expected.toPlainText());
    EXPECT_EQ(title, QStringLiteral("About Vumo"));
    EXPECT_EQ(size, QSize(400, 480));
}

// Without a tray host the icon has no rectangle: an activation takes the
// pointer's position (the rectangle beside it), before the popup hears of
// the activation.
TEST(SystemTrayItemWithoutHostXTest, ActivationTakesThePointerPosition)
{
    SystemTrayItem item(trayIcon(), nullptr);
    EXPECT_FALSE(qtTrayIcon(item)->geometry().isValid());
    xdotool({"mousemove", "300", "400"});

    QRect geometryWhenActivated;
    QObject::connect(&item, &SystemTrayItem::activeChanged, [&] { geometryWhenActivated = item.geometry(); });
    emit qtTrayIcon(item)->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(item.active());
    EXPECT_EQ(geometryWhenActivated,
              SystemTrayIconLocator::besideIcon(QRect(300, 400, 1, 1), QGuiApplication::primaryScreen()->geometry()));
}

} // namespace
