#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <Qt>

namespace hotkey {
class GlobalHotKeys;
}

Q_DECLARE_LOGGING_CATEGORY(keyboardListenerLogging)

// The library's system-wide keyboard shortcut: a key combination that reaches
// the library whichever application has the keyboard focus. Each press of a
// registered combination emits keyPressed once.
//
// X11 only: the combinations are grabbed on the X server's root window over a
// connection of the listener's own, so presses never pass through the
// native event filter. The grabs end with the listener.
class KeyboardListener : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit KeyboardListener(QObject *parent = nullptr);
    ~KeyboardListener() override;

    // Registers the key with exactly one modifier. An earlier registration of
    // the same key, with whatever modifiers, is replaced; other keys stay.
    // Throws std::runtime_error "Invalid hotkey" for a key that is not
    // supported and "Invalid hotkey modifier" for any modifier value but
    // Shift, Alt, Control or Meta alone; nothing changes then. A combination
    // that cannot be grabbed is logged and not reported.
    void setKey(Qt::KeyboardModifiers modifiers, Qt::Key key);

    // Lets every event through.
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

signals:
    void keyPressed();

private:
    void onHotKeyPressed();

    hotkey::GlobalHotKeys *m_hotKeys = nullptr;
};

// The conversion of Qt keys and modifiers to their X counterparts.
namespace X11KeyboardListener {

// The X keysym of a supported key (letters, digits, F1 to F14, space).
// Throws std::runtime_error "Invalid hotkey" for any other key.
unsigned qtToX11(Qt::Key key);
// The X modifier mask of one modifier: Shift, Alt (Mod1), Control or Meta
// (Mod4). Throws std::runtime_error "Invalid hotkey modifier" for any other
// value, no modifier and combinations included.
unsigned qtToX11(Qt::KeyboardModifiers modifiers);

} // namespace X11KeyboardListener
