#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QtGlobal>

Q_DECLARE_LOGGING_CATEGORY(keyboardLogging)

typedef struct _XDisplay Display;

namespace keyboard {

// Key presses on the X server as if typed on its keyboard, through the XTest
// extension: they reach the window that has the input focus. Each key goes
// down and up again, so none stays held. Keys are looked up by keysym in the
// server's current keymap; no modifier is pressed, so a keysym that needs
// one (digits on a French layout) types what the key gives without it.
//
// Only X clients receive these events: under a Wayland session that means
// programs running on Xwayland.
class XTestKeyboard
{
public:
    // Connects to the named display, by default the one of DISPLAY. Failure
    // is logged once here; the keyboard then types nothing.
    explicit XTestKeyboard(const QByteArray &displayName = QByteArray());
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard &) = delete;
    XTestKeyboard &operator=(const XTestKeyboard &) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // Presses and releases the key of the keysym. False when the keyboard is
    // not open or the keymap has no key for it.
    bool tapKey(quint32 keysym);
    // Returns once the server has handled every key sent so far.
    void sync();

private:
    Display *m_display = nullptr;
};

} // namespace keyboard
