// vumo-typingtarget: the program in front for typing tests. A small window
// with one line edit that takes the keyboard focus; run it on an X display
// (DISPLAY set, QT_QPA_PLATFORM=xcb).
//
// Standard output, one line each, flushed at once:
//   ready              the line edit has the focus in the active window
//   text: <text>       the line edit's whole text, after each change
//
// It runs until it is killed or its display ends. In C++ tests,
// tools/typingtarget/testing gives XvfbDisplay (an Xvfb of the test's own)
// and TypingTargetProcess (this program started on it, its lines read back).
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

void printLine(const QString &line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vumo-typingtarget"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Typing target"));
    auto *edit = new QLineEdit(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    window.resize(320, 80);

    bool ready = false;
    const auto announceWhenFocused = [&] {
        if (!ready && edit->hasFocus() && window.isActiveWindow()) {
            ready = true;
            printLine(QStringLiteral("ready"));
        }
    };
    QObject::connect(&app, &QApplication::focusChanged, &window, announceWhenFocused);
    QObject::connect(edit, &QLineEdit::textChanged, &window,
                     [](const QString &text) { printLine(QStringLiteral("text: ") + text); });

    window.show();
    edit->setFocus();
    // Without a window manager nobody else gives the window the X input focus.
    window.activateWindow();
    announceWhenFocused();
    return app.exec();
}
