/*
 * Turns the tray icon's position into a rectangle beside it and emits that. Window events of the
 * icon, seen through an application-wide filter, and screen changes lead to locate, which drops an
 * invalid rectangle. An activation leads to onActivated, which falls back to the pointer instead.
 * Both end in report, which picks the screen and emits. The application object must exist before a
 * locator is created.
 */
#include "systemtrayiconlocator.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

Q_LOGGING_CATEGORY(systemTrayIconLocatorLogging, "ch.orlaxe.vumo.vumoui.systemtray.systemtrayiconlocator")

namespace {

// Qt's window for an X tray icon carries this name.
bool isTrayIconWindow(const QObject *object)
{
    return object->objectName() == QLatin1String("QSystemTrayIconSysWindow");
}

} // namespace

SystemTrayIconLocator::SystemTrayIconLocator(QSystemTrayIcon *icon, QObject *parent)
    : QObject(parent)
    , m_icon(icon)
{
    connect(icon, &QSystemTrayIcon::activated, this, &SystemTrayIconLocator::onActivated);
    // The host embeds the icon some time after it is shown: the icon's window
    // is mapped (exposed), moved or resized then.
    QCoreApplication::instance()->installEventFilter(this);

    // Without a GUI application there are no screens to watch; the connections made above stay in
    // place.
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        locate();
    });
    connect(application, &QGuiApplication::screenRemoved, this, &SystemTrayIconLocator::locate);
    connect(application, &QGuiApplication::primaryScreenChanged, this, &SystemTrayIconLocator::locate);
}

SystemTrayIconLocator::~SystemTrayIconLocator()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

void SystemTrayIconLocator::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &SystemTrayIconLocator::locate);
}

bool SystemTrayIconLocator::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Move:
    case QEvent::Resize: {
        // Until the host has embedded the icon its window is not exposed and
        // sits at the screen's origin.
        const auto *window = qobject_cast<QWindow *>(watched);
        if (window && window->isExposed() && isTrayIconWindow(window))
            locate();
        break;
    }
    default:
        break;
    }
    // Returning true would keep the event from its receiver, and this filter sits on the whole
    // application.
    return false;
}

QRect SystemTrayIconLocator::besideIcon(const QRect &icon, const QRect &screen)
{
    // For a 22 pixel icon at y 0 on a screen 1080 high the centres are 10 and 539, so it moves
    // down by 23: the icon ends at row 21, row 22 stays free. Equal centres count as the lower
    // half.
    const bool upperHalf = icon.center().y() < screen.center().y();
    return icon.translated(0, upperHalf ? icon.height() + 1 : -(icon.height() + 1));
}

void SystemTrayIconLocator::report(const QRect &icon)
{
    // A centre outside all screens is judged by the primary screen; with no screen at all the
    // rectangle goes out unmoved.
    QScreen *screen = QGuiApplication::screenAt(icon.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    emit geometryChanged(screen ? besideIcon(icon, screen->geometry()) : icon);
}

void SystemTrayIconLocator::locate()
{
    const QRect rect = m_icon->geometry();
    if (!rect.isValid())
        return;
    report(rect);
}

void SystemTrayIconLocator::onActivated()
{
    QRect rect = m_icon->geometry();
    if (!rect.isValid()) {
        qCDebug(systemTrayIconLocatorLogging) << "The tray host gives no icon rectangle; taking the pointer's position.";
        // The size of one pixel makes the rectangle valid and keeps its centre on the pointer.
        rect = QRect(QCursor::pos(), QSize(1, 1));
    }
    report(rect);
}
