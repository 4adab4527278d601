// The global hot key, from the key press to the window it shows:
//
//   vumo-bench-hotkey hotkey|floor [presses, default 30]
//
// Each press is Control+Space sent the way `xdotool key ctrl+space` sends it
// (XTest), from inside this program so that starting a process does not
// drown the figure, and is measured until the window shown in answer is
// mapped (exposed). "hotkey": the library's keyboard
// listener (a grab on the X server's root window) shows the window on
// keyPressed, whichever window has the focus. "floor": a focused window's
// QShortcut shows the same window, the shortest way Qt has from a key to a
// shown window. Prints one "hotkey_ms <ms>" or "floor_ms <ms>" line per press;
// the first press warms up and is not printed. Needs DISPLAY (an Xvfb).
#include "hotkeypress.h"
#include "waituntil.h"

#include <VumoUILib/keyboardlistener.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

// Notes the moment the window becomes exposed, in the event's delivery.
class ExposeClock : public QObject
{
public:
    explicit ExposeClock(QElapsedTimer &clock) : m_clock(clock) {}
    qint64 exposedNs = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed() && exposedNs < 0)
            exposedNs = m_clock.nsecsElapsed();
        return false;
    }

private:
    QElapsedTimer &m_clock;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.vumo.*.debug=false"));
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    const int presses = argc > 2 ? QByteArray(argv[2]).toInt() : 30;
    if ((mode != QLatin1String("hotkey") && mode != QLatin1String("floor")) || presses < 1) {
        std::fprintf(stderr, "usage: vumo-bench-hotkey hotkey|floor [presses]\n");
        return 2;
    }

    ControlSpacePresser keys;
    if (!keys.isValid()) {
        std::fprintf(stderr, "no X display to press keys on\n");
        return 1;
    }

    QWidget target;
    target.setWindowTitle(QStringLiteral("shown on the key"));
    target.setGeometry(200, 200, 400, 300);
    target.winId();
    QElapsedTimer clock;
    ExposeClock exposed(clock);
    target.windowHandle()->installEventFilter(&exposed);
    const auto showTarget = [&] { target.show(); };

    KeyboardListener listener;
    QWidget focused;
    QShortcut *shortcut = nullptr;
    if (mode == QLatin1String("hotkey")) {
        listener.setKey(Qt::ControlModifier, Qt::Key_Space);
        QObject::connect(&listener, &KeyboardListener::keyPressed, showTarget);
    } else {
        focused.setWindowTitle(QStringLiteral("focused"));
        focused.setGeometry(700, 200, 300, 200);
        shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Space")), &focused);
        QObject::connect(shortcut, &QShortcut::activated, showTarget);
        focused.show();
    }

    for (int press = 0; press <= presses; ++press) {
        if (shortcut) {
            focused.activateWindow();
            if (!waitUntil([&] { return focused.isActiveWindow(); })) {
                std::fprintf(stderr, "the shortcut's window did not get the focus\n");
                return 1;
            }
        }
        exposed.exposedNs = -1;
        clock.start();
        keys.press();
        if (!waitUntil([&] { return exposed.exposedNs >= 0; })) {
            std::fprintf(stderr, "the window was not shown on press %d\n", press);
            return 1;
        }
        if (press > 0)
            std::printf("%s_ms %.3f\n", qPrintable(mode), exposed.exposedNs / 1e6);
        target.hide();
        if (!waitUntil([&] { return !target.windowHandle()->isExposed(); })) {
            std::fprintf(stderr, "the window stayed on the screen\n");
            return 1;
        }
    }
    std::fflush(stdout);
    return 0;
}
